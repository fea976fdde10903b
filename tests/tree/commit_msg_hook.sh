#!/bin/sh
# tools/hooks/commit-msg on a table of messages: a subject of 72 characters
# passes and one of 73 is refused with its count; a subject alone, blank and
# comment lines before it, a long body, trailing blanks, an empty message and
# what follows a scissors line do not change that; UTF-8 characters count as
# one each; core.commentChar names the comment character.
#
# usage: commit_msg_hook.sh SOURCE_DIR
set -u
hook="$1/tools/hooks/commit-msg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Outside any repository and without the user's git settings: # comments.
cd "$work" || exit 1
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
unset GIT_DIR GIT_CONFIG_COUNT
status=0
a71=$(printf '%071d' 0 | tr 0 a)
a72=${a71}a
a73=${a72}a
scissors='# ------------------------ >8 ------------------------'

check() {  # pass|refuse CASE MESSAGE (printf %b: \n is a newline)
  printf '%b' "$3" >"$work/message"
  if sh "$hook" "$work/message" 2>"$work/stderr"; then got=pass; else got=refuse; fi
  if [ "$got" != "$1" ]; then
    echo "FAILED: $2: expected $1, got $got"
    cat "$work/stderr"
    status=1
  elif [ "$got" = refuse ] && ! grep -q "has 73 characters, at most 72" "$work/stderr"; then
    echo "FAILED: $2: the refusal does not give the count:"
    cat "$work/stderr"
    status=1
  fi
}

check pass "72 characters" "$a72\n"
check refuse "73 characters" "$a73\n"
check pass "72 characters, no newline" "$a72"
check refuse "73 characters, no newline" "$a73"
check pass "a body of long lines" "$a72\n\n$a73 $a73\n$a73\n"
check refuse "a body after a long subject" "$a73\n\nshort body\n"
check pass "blank lines before the subject" "\n\n$a72\n"
check refuse "blank lines before a long subject" "\n\n$a73\n"
check pass "long comment lines around it" "# $a73\n$a72\n# $a73\n"
check refuse "a comment before a long subject" "# short\n\n$a73\n"
check pass "trailing blanks cut" "$a72   \t\n"
check pass "an empty message" ""
check pass "comments only" "# $a73\n#\n"
check pass "a long line below the scissors" "$scissors\n$a73\n"
check pass "72 characters with a 2-byte one" "${a71}µ\n"
check refuse "73 characters with a 2-byte one" "${a72}µ\n"

# With core.commentChar set, its lines are the comments and # lines are not.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.commentChar GIT_CONFIG_VALUE_0=';'
check pass "; comments with core.commentChar ;" "; $a73\n$a72\n"
check refuse "a # line with core.commentChar ;" "# $a71\n$a72\n"

[ $status -eq 0 ] && echo "commit_msg_hook: all checks passed"
exit $status
