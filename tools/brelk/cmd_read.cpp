// brelk read, poll and stats: gates read as a host reads them, round after
// round, and the driver's link statistics of their station keys.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/gate_facts.h"
#include "tools/brelk/commands.h"
#include "tools/brelk/json.h"

namespace brelk::tool {

namespace {

namespace adr = brelk::gate;

// The counters are signed: "seconds since good answer" is -1 before the first.
int32_t Signed(uint32_t value) {
  // The bits are kept as they are, so a counter of 0xFFFFFFFF comes back as -1 rather than
  // 4294967295.
  return static_cast<int32_t>(value);
}

// The printed name with "_" for its spaces.
std::string JsonKey(std::string_view name) {
  // Only spaces are replaced, so a two-word name "a b" becomes "a_b"; every other character passes
  // through unchanged.
  std::string key(name);
  std::replace(key.begin(), key.end(), ' ', '_');
  return key;
}

// Each value's position picks its name from kLinkStatFacts, so the values must come in LINK_STATS
// block order; only the state item and the since-good-answer item get a note after the number.
void PrintLinkStats(const std::vector<uint32_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t value = Signed(values[i]);
    const char* note = "";
    if (i == adr::kStatState) {
      // State 0 shows as up and 1 as demoted; any other value shows as up with routes demoted.
      note = value == 0 ? " (up)" : value == 1 ? " (demoted)" : " (up, routes demoted)";
    }
    // Any negative value is shown as never, not only -1.
    if (i == adr::kStatSinceGoodAnswer && value < 0) note = " (never)";
    const std::string_view name = adr::kLinkStatFacts[i].name;
    std::printf("  %-26.*s %10" PRId32 "%s\n", static_cast<int>(name.size()), name.data(), value,
                note);
  }
}

// A failed read gets one line with its gate and error; a good one is laid out by its shape, with a
// single value on the gate's line and lists one item per line below it.
void PrintText(const Reading& r) {
  const char* gate = r.gate.c_str();
  if (r.result != BRELK_OK) {
    std::printf("%-24s %s\n", gate, r.error.c_str());  // the driver's messages are in its log
    return;
  }
  switch (r.shape) {
    case Shape::kClockText:
      std::printf("%-24s %s\n", gate, r.text.c_str());
      break;
    case Shape::kStatus: {
      // Items 2 and 3 differ by series.
      static const char* const kFinsNames[] = {"operating status", "mode", "fatal error word",
                                               "non-fatal error word"};
      static const char* const kCNames[] = {"operating status", "mode", "network status",
                                            "LAN status"};
      // The series character of the gate text picks the list; both lists have four names, matched
      // to the values by position.
      const char* const* names = r.gate[adr::kPosSeries] == adr::kSeriesC ? kCNames : kFinsNames;
      std::printf("%s\n", gate);
      for (size_t i = 0; i < r.values.size(); ++i) {
        std::printf("  %-22s %5" PRIu32 " (0x%04" PRIX32 ")\n", names[i], r.values[i], r.values[i]);
      }
      break;
    }
    case Shape::kLinkStats:
      std::printf("%s\n", gate);
      PrintLinkStats(r.values);
      break;
    case Shape::kDword:
      // Dword and word shapes print only the first value.
      std::printf("%-24s %10" PRIu32 " (0x%08" PRIX32 ")\n", gate, r.values[0], r.values[0]);
      break;
    case Shape::kWord:
      std::printf("%-24s %5" PRIu32 " (0x%04" PRIX32 ")\n", gate, r.values[0], r.values[0]);
      break;
    case Shape::kBytes:
      std::printf("%s\n", gate);
      for (size_t i = 0; i < r.values.size(); ++i) {
        std::printf("  [%3zu] %3" PRIu32 " (0x%02" PRIX32 ")\n", i, r.values[i], r.values[i]);
      }
      break;
    case Shape::kWords:
      std::printf("%s\n", gate);
      for (size_t i = 0; i < r.values.size(); ++i) {
        std::printf("  [%3zu] %5" PRIu32 " (0x%04" PRIX32 ")\n", i, r.values[i], r.values[i]);
      }
      break;
  }
}

// One line per gate: {"text":..,"result":..,"values":[..]}, with "error"
// when the read failed and "round" when polling.
void PrintJson(const Reading& r, int round) {
  // A good clock read puts its text into values as one string; any other read gives numbers,
  // signed only for link statistics so that -1 stays -1. A good link-statistics read also gets a
  // "stats" object keyed by JsonKey names. Round 0 leaves the round field out.
  JsonWriter json;
  json.Object().String("text", r.gate).Int("result", r.result);
  if (round > 0) json.Int("round", round);
  json.Array("values");
  const bool link = r.result == BRELK_OK && r.shape == Shape::kLinkStats;
  if (r.result == BRELK_OK && r.shape == Shape::kClockText) {
    json.String(r.text);
  } else {
    for (const uint32_t value : r.values) json.Int(link ? Signed(value) : int64_t{value});
  }
  json.End();
  if (link) {
    json.Object("stats");
    for (size_t i = 0; i < r.values.size(); ++i) {
      json.Int(JsonKey(adr::kLinkStatFacts[i].name), Signed(r.values[i]));
    }
    json.End();
  }
  if (r.result != BRELK_OK) {
    // When the driver logged something, it follows the error after ": ", so error E with logged
    // text L gives "E: L".
    json.String("error", r.logged.empty() ? r.error : r.error + ": " + r.logged);
  }
  // This End closes the outer object opened by Object() above.
  std::printf("%s\n", json.End().text().c_str());
}

// Reads each gate once; false when any read failed.
bool ReadRound(Session& session, const Options& o, int round, bool print = true) {
  // Every gate is read even after a failure, since ok only records it. With print false the reads
  // still happen; this only moves the driver's counters.
  bool ok = true;
  for (const std::string& gate : o.gates) {
    const Reading r = ReadGate(session, gate, o.gate);
    ok = ok && r.result == BRELK_OK;
    if (!print) continue;
    if (o.json) {
      PrintJson(r, round);
    } else {
      PrintText(r);
    }
  }
  // The flush after each round makes a poll's output appear as the round ends, even when stdout is
  // a pipe.
  std::fflush(stdout);
  return ok;
}

// ---- link statistics

// Any gate text of the key will do: the driver answers it itself.
std::string LinkStatsGate(char key) {
  // Key 'A' gives "AF001005!LINK_STATS".
  return std::string(1, key) + "F001005!LINK_STATS";
}

// Prints each key's statistics; false when any could not be read.
bool PrintKeyStats(Session& session, const std::vector<char>& keys, bool json) {
  // In text mode a failed read goes through PrintText, and a good one is headed by its key and the
  // host name from the node table.
  bool ok = true;
  for (const char key : keys) {
    const Reading r = ReadGate(session, LinkStatsGate(key), {});
    ok = ok && r.result == BRELK_OK;
    if (json) {
      PrintJson(r, 0);
    } else if (r.result != BRELK_OK) {
      PrintText(r);
    } else {
      // The index is not checked here: keys come from KeysOf or from the station-key validator,
      // and both accept only keys that KeyToIndex maps.
      const NodeEntry& node = session.block().nodes[adr::KeyToIndex(key)];
      std::printf("station key %c (%s)\n", key,
                  node.hostName != nullptr ? node.hostName : "no host name");
      PrintLinkStats(r.values);
    }
  }
  std::fflush(stdout);
  return ok;
}

// The keys of the gates, each once, in order; only those with a node.
std::vector<char> KeysOf(const std::vector<std::string>& gates, const DriverPrivate& block) {
  std::vector<char> keys;
  for (const std::string& gate : gates) {
    // An empty gate, a key with no index, and a key whose node has no host name are all skipped,
    // so two gates on key 'A' give 'A' once.
    const int index = gate.empty() ? -1 : adr::KeyToIndex(gate[0]);
    if (index < 0 || block.nodes[index].hostName == nullptr) continue;
    if (std::find(keys.begin(), keys.end(), gate[0]) == keys.end()) keys.push_back(gate[0]);
  }
  return keys;
}

void PrintScanTimes(const std::vector<double>& ms, bool json) {
  // With no rounds no line is printed, and max_element below never sees an empty list.
  if (ms.empty()) return;
  if (json) {
    JsonWriter line;
    line.Object().Array("scan_ms");
    for (const double m : ms) line.Fixed(m);
    // The two End calls close the array and then the object.
    std::printf("%s\n", line.End().End().text().c_str());
    return;
  }
  double total = 0;
  for (const double m : ms) total += m;
  const double longest = *std::max_element(ms.begin(), ms.end());
  // For rounds of 10, 20 and 30 ms this prints last 30.0, mean 20.0 and longest 30.0 over 3
  // rounds.
  const double mean = total / static_cast<double>(ms.size());
  std::printf(
      "scan time (wall time per round): last %.1f ms, mean %.1f ms, longest %.1f ms "
      "over %zu round%s\n",
      ms.back(), mean, longest, ms.size(), ms.size() == 1 ? "" : "s");
}

bool StationKeyOption(const std::string& text) {
  // A station key is exactly one character that KeyToIndex accepts, so "AB" and "" fail on length.
  return text.size() == 1 && adr::KeyToIndex(text[0]) >= 0;
}

}  // namespace

void DefineRead(CLI::App& command, Options& o) {
  command.add_option("GATE", o.target, "Gate address text")->required()->type_name("");
  AddGateOptions(command, o, true);
  AddJsonOption(command, o);
  AddStartOptions(command, o, true);
  command.footer("Example:\n  brelk read 1F001005D00100 --count 10 --dir /etc/brelk");
}

int Read(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  // A copy with the single target as its gate list lets Read reuse ReadRound, and round 0 keeps
  // "round" out of the JSON.
  Options one = o;
  one.gates = {o.target};
  return ReadRound(session, one, 0) ? kExitOk : kExitFailed;
}

void DefinePoll(CLI::App& command, Options& o) {
  command.add_option("GATE", o.gates, "Gate address texts")->required()->type_name("");
  command.add_option("--every", o.every, "Seconds between rounds (default 1)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](const std::string& text) {
            // strtod must use up the whole text and give 0 or more, so "0.5" passes while "1s", ""
            // and "-1" fail. An empty returned string tells CLI11 the value is good.
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            const bool ok = end != text.c_str() && *end == '\0' && seconds >= 0;
            return ok ? std::string() : "is a number of seconds, 0 or more";
          },
          "", "seconds"));
  command.add_option("--times", o.times, "Rounds (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, INT_MAX).description(""));
  command.add_flag("--stats", o.stats,
                   "After the rounds: each round's wall time and the link statistics of the "
                   "gates' station keys");
  AddGateOptions(command, o, true);
  AddJsonOption(command, o);
  AddStartOptions(command, o, true);
  command.footer(
      "Example:\n  brelk poll 1F001005D00100 1C002009!PLC_STATUS --every 0.5 --times 10 --json");
}

int Poll(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  bool ok = true;
  std::vector<double> scanMs;
  for (int round = 1; round <= o.times; ++round) {
    // Every round but the first sleeps first, so no wait follows the last round; the timing below
    // starts after the sleep and leaves it out.
    if (round > 1) std::this_thread::sleep_for(std::chrono::duration<double>(o.every));
    const auto start = std::chrono::steady_clock::now();
    // Every round counts: a failure early on is not undone by a later success.
    ok = ReadRound(session, o, round) && ok;
    // The time is taken from the steady clock in milliseconds, so changes to the wall clock do not
    // skew it.
    scanMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (o.stats) {
    // The reads' outcome decides the status; a key without a node has said so.
    if (!o.json) std::printf("\n");
    PrintScanTimes(scanMs, o.json);
    // The result of PrintKeyStats is dropped here.
    PrintKeyStats(session, KeysOf(o.gates, session.block()), o.json);
  }
  return ok ? kExitOk : kExitFailed;
}

void DefineStats(CLI::App& command, Options& o) {
  const CLI::Validator stationKey(
      [](const std::string& text) {
        return StationKeyOption(text) ? std::string() : "is not a station key (0-9, A-Z)";
      },
      "", "station key");
  command.add_option("KEY", o.keys, "Station keys")->required()->type_name("")->check(stationKey);
  command
      .add_option("--read", o.reads,
                  "A gate to read first, not printed (repeat for more); the statistics count it")
      ->type_name("GATE")
      ->allow_extra_args(false);
  command.add_option("--times", o.times, "Rounds of --read (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, INT_MAX).description(""));
  AddJsonOption(command, o);
  AddStartOptions(command, o, true);
  std::string footer =
      "Counted by the driver since the cold start, so without --read a key shows no requests.\n"
      "Items, in the order of a LINK_STATS block:\n";
  // The footer is built from kLinkStatFacts, so its item names match the ones the statistics
  // print.
  for (const adr::LinkStatFact& fact : adr::kLinkStatFacts) {
    footer += "  " + std::string(fact.name) + ": " + std::string(fact.meaning) + "\n";
  }
  footer += "\nExample:\n  brelk stats A B --read AF001005D00100 --times 10 --dir /etc/brelk";
  command.footer(footer);
}

int Stats(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  if (!o.reads.empty()) {
    Options reads = o;
    reads.gates = o.reads;
    // With printing off, these reads only move the driver's counters before the statistics are
    // read, and their failures do not change the exit status.
    for (int round = 1; round <= o.times; ++round) ReadRound(session, reads, round, false);
  }
  std::vector<char> keys;
  // Each KEY passed the station-key check, so it has exactly one character.
  for (const std::string& key : o.keys) keys.push_back(key.at(0));
  return PrintKeyStats(session, keys, o.json) ? kExitOk : kExitFailed;
}

}  // namespace brelk::tool
