#!/bin/sh
# The man pages (made by help2man) render with man -l without a warning, and
# describe what the tools' own help lists: every option of anynet-sim and
# every fault kind, and for brelk each command as a subsection and each
# option as an entry of its own.
#
# usage: man_pages.sh MAN_DIR BIN_DIR
set -u
mandir=$1 bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

render() {  # PAGE -> $work/PAGE.txt
  if ! MANWIDTH=100 man --warnings -l "$mandir/$1" >"$work/$1.txt" 2>"$work/$1.err"; then
    fail "man -l $1"
  fi
  if [ -s "$work/$1.err" ]; then
    fail "man -l $1 warns:"
    cat "$work/$1.err"
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "$section" "$work/$1.txt" || fail "$1 has no $section section"
  done
}

render anynet-sim.1
"$bin/anynet-sim" --help >"$work/sim-help.txt"
for option in $(grep -oE '^  (-h, )?--[a-z-]+' "$work/sim-help.txt" | sed 's/.*--/--/'); do
  grep -qE "^ +(-h, )?$option( |\$)" "$work/anynet-sim.1.txt" ||
    fail "anynet-sim.1 does not describe $option"
done
kinds=$(sed -n '/^Fault kinds/,/^$/p' "$work/sim-help.txt" | grep -oE '^  [a-z][a-z-]+' | tr -d ' ')
[ -n "$kinds" ] || fail "no fault kinds found in anynet-sim --help"
for kind in $kinds; do
  grep -qE "^ +$kind([,[ ]|\$)" "$work/anynet-sim.1.txt" || fail "anynet-sim.1 does not describe $kind"
done
grep -q "anynet-sim $("$bin/anynet-sim" --version | cut -d' ' -f2)" "$work/anynet-sim.1.txt" ||
  fail "anynet-sim.1 does not name the version"

if [ -e "$mandir/brelk.1" ]; then
  render brelk.1
  for command in info check parse read poll stats write; do
    grep -qE "^   brelk $command " "$work/brelk.1.txt" || fail "brelk.1 has no subsection for $command"
  done
  for option in $("$bin/brelk" --help-all | grep -oE '^ +(-[a-z],)?--[a-z-]+' | sed 's/.*--/--/' | sort -u); do
    grep -qE "^ +(-[a-z],)?$option( |\$)" "$work/brelk.1.txt" || fail "brelk.1 has no entry for $option"
  done
fi

[ $status -eq 0 ] && echo "man_pages: all checks passed"
exit $status
