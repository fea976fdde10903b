// brelk probe: the first contact with every station of the INT file and
// every controller named, stage by stage, with what to check where it
// stopped. It only reads: status, the clock, and the network question a
// new connection asks.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/gate_facts.h"
#include "base/messages.h"
#include "base/node_words.h"
#include "reference/contact.h"
#include "reference/explain.h"
#include "tools/brelk/commands.h"
#include "tools/brelk/json.h"

namespace brelk::tool {

namespace {

namespace adr = brelk::gate;
namespace ref = brelk::reference;
using ref::Stage;

constexpr size_t kControllerTextLength = 8;  // key, series, network, node: "1F001005"

struct StationReport {
  char key = 0;
  std::string host;
  std::string address;  // dotted, when looked up
  Stage stage = Stage::kOk;
  double lookupMs = -1;
  ref::Contact contact;
  std::string failure;  // the driver's line, or the tool's words when there is none
  bool failureIsDriverLine = true;
};

struct ControllerReport {
  std::string text;  // the first eight characters of the GATE
  char key = 0;
  Stage stage = Stage::kOk;
  std::string failure;
  bool failureIsDriverLine = true;
  double statusMs = -1;
  std::optional<uint32_t> mode;
  std::string clock;  // as the controller tells it
  std::optional<double> clockOffsetS;
  double clockMs = -1;
  std::string clockFailure;   // the controller answered the status but not the clock
  bool routeDemoted = false;  // off scan (demote=S) when probe was done with it
};

// The routes of each station a request's lines demoted or put back on scan,
// as "KEY NET:NODE".
class DemotedRoutes {
 public:
  void Take(const Reading& r) {
    for (const ref::TimedLine& line : r.lines) {
      int network = 0;
      int node = 0;
      const char key = r.gate.empty() ? '\0' : r.gate[0];
      if (std::sscanf(line.text.c_str(), "BRELK> Route %d:%d of", &network, &node) != 2) continue;
      const std::string route =
          std::string(1, key) + " " + std::to_string(network) + ":" + std::to_string(node);
      if (line.text.find(" answers again ") != std::string::npos) {
        routes_.erase(route);
      } else if (line.text.find(" demoted after ") != std::string::npos) {
        routes_.insert(route);
      }
    }
  }
  // The controller text's route ("AF001009": station A, 1:9).
  bool Holds(const std::string& controller) const {
    const int network = std::atoi(controller.substr(2, 3).c_str());
    const int node = std::atoi(controller.substr(5, 3).c_str());
    return routes_.count(std::string(1, controller[0]) + " " + std::to_string(network) + ":" +
                         std::to_string(node)) != 0;
  }

 private:
  std::set<std::string> routes_;
};

// ---- the INT file

// The stations: each key's node line, the last where a key has several (it
// replaces the node, as the loader does), in the file's order.
std::vector<IntNodeLine> Stations(const std::vector<IntNodeLine>& lines) {
  std::vector<IntNodeLine> stations;
  for (const IntNodeLine& line : lines) {
    if (adr::KeyToIndex(line.key) < 0) continue;
    const auto same = std::find_if(stations.begin(), stations.end(),
                                   [&](const IntNodeLine& s) { return s.key == line.key; });
    if (same != stations.end()) {
      *same = line;
    } else {
      stations.push_back(line);
    }
  }
  return stations;
}

bool IsMessage(const ref::Message& m, const char* text) {
  return m.entry.text.data() == text;
}

// The cold start's lines that are faults of the INT file (or of the PC's
// network layer), and the line number each names; 0 when none.
struct StartFault {
  std::string text;
  int line;
  const ref::Message* message;
};

std::vector<StartFault> StartFaults(const std::vector<std::string>& logged) {
  std::vector<StartFault> faults;
  for (const std::string& text : logged) {
    const std::vector<ref::LineMatch> matches = ref::MatchLine(text);
    if (matches.size() != 1) continue;
    const ref::Message& m = *matches[0].message;
    if (m.says != ref::Says::kStartFault) continue;
    // Every "Line:%d" is the format's last number.
    int line = 0;
    if (m.entry.text.find("Line:%d") != std::string_view::npos && !matches[0].values.empty()) {
      line = std::atoi(matches[0].values.back().c_str());
    }
    std::string clean = text;
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    faults.push_back({clean, line, &m});
  }
  return faults;
}

// How long the loader took over a node line's host name: from the line
// logged before its verdict to the verdict.
double LookupMs(const LogCapture& capture, int line) {
  const std::vector<std::string>& texts = capture.messages();
  for (size_t i = 1; i < texts.size(); ++i) {
    const std::vector<ref::LineMatch> matches = ref::MatchLine(texts[i]);
    if (matches.size() != 1) continue;
    const ref::Message& m = *matches[0].message;
    if (!IsMessage(m, msg::kHostFound) && !IsMessage(m, msg::kHostNotFound)) continue;
    if (std::atoi(matches[0].values.back().c_str()) != line) continue;
    return std::chrono::duration<double, std::milli>(capture.times()[i] - capture.times()[i - 1])
        .count();
  }
  return -1;
}

// ---- the requests

std::string StatusGate(std::string_view controller) {
  return std::string(controller) + adr::kCommandMark + "PLC_STATUS";
}
std::string ClockGate(std::string_view controller) {
  return std::string(controller) + adr::kCommandMark + "PLC_TIME";
}

// With no GATE for a station, the status of network 0 node 0: it makes the
// driver connect and ask the network, and it only reads whatever answers.
std::string ContactController(char key) {
  return std::string(1, key) + "F000000";
}

std::string_view ModeName(uint32_t mode) {
  switch (mode) {
    case 0:
      return "program";
    case 2:
      return "monitor";
    case 4:
      return "run";
    default:
      return "";
  }
}

// Seconds since 1970-01-01 00:00 of a wall-clock date and time. A day past
// its month's end runs on into the next month.
int64_t WallSeconds(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  const sys_days first = year{y} / month{static_cast<unsigned>(mo)} / 1;
  const sys_seconds at = first + days{d - 1} + hours{h} + minutes{mi} + seconds{s};
  return at.time_since_epoch().count();
}

// The controller's clock minus this PC's local clock at the middle of the
// read, in seconds; nullopt when the text is no clock.
std::optional<double> ClockOffset(const std::string& clock,
                                  std::chrono::system_clock::time_point middle) {
  int yy = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(clock.c_str(), "%2d-%2d-%2d %2d:%2d:%2d", &yy, &mo, &d, &h, &mi, &s) != 6) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const int year = yy >= 70 ? 1900 + yy : 2000 + yy;  // as controllers count two-digit years
  const auto controller = static_cast<double>(WallSeconds(year, mo, d, h, mi, s));
  const auto sinceEpoch = middle.time_since_epoch();
  const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const std::time_t now = static_cast<std::time_t>(whole.count());
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return std::nullopt;
#else
  if (localtime_r(&now, &local) == nullptr) return std::nullopt;
#endif
  const double pc =
      static_cast<double>(WallSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                      local.tm_hour, local.tm_min, local.tm_sec)) +
      std::chrono::duration<double>(sinceEpoch - whole).count();
  return controller - pc;
}

ref::Contact Read(const Reading& r, bool asksNetwork, Stage from) {
  return ref::ReadContact(r.lines, r.callMs, r.result == BRELK_OK, asksNetwork, from);
}

// ---- printing

void Wrapped(const std::string& label, const std::string& text) {
  ref::PrintWrapped(stdout, "    " + label, text);
}

void PrintFailureText(const std::string& failure, bool driverLine) {
  if (failure.empty()) return;
  if (!driverLine) {
    Wrapped("", failure);
    return;
  }
  const ref::Advice advice = ref::Advise(failure);
  std::printf("    %s\n", failure.c_str());
  if (!advice.code.empty()) Wrapped("code:    ", advice.code);
  Wrapped("meaning: ", advice.meaning);
  Wrapped("check:   ", advice.check);
}

std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// The failure's members of a JSON line: the driver's line and the
// reference's words on it, or the tool's words.
void JsonFailure(JsonWriter& json, const std::string& failure, bool driverLine) {
  if (failure.empty()) return;
  if (!driverLine) {
    json.String("reason", failure);
    return;
  }
  const ref::Advice advice = ref::Advise(failure);
  json.String("line", failure);
  if (!advice.code.empty()) json.String("code", advice.code);
  json.String("meaning", advice.meaning).String("check", advice.check);
}

// Prints the line that `json` holds, its object closed.
void PrintJsonLine(JsonWriter& json) {
  std::printf("%s\n", json.End().text().c_str());
}

// A fault of the INT file: a line the driver logged at the cold start, or
// brelk's words on a node line's word.
struct IntFault {
  int line;  // 0: the file as a whole
  char key;  // the node line's station key; 0 when the line has none
  std::string text;
  bool driverLine;
};

void PrintIntFault(const IntFault& fault, const std::string& intFile, bool json) {
  if (json) {
    JsonWriter line;
    line.Object();
    if (fault.key != 0) {
      line.String("station", std::string(1, fault.key));
    } else {
      line.Null("station");
    }
    if (!intFile.empty()) line.String("int_file", intFile);
    if (fault.line > 0) line.Int("int_line", fault.line);
    JsonFailure(line, fault.text, fault.driverLine);
    PrintJsonLine(line);
    return;
  }
  if (!fault.driverLine) {
    std::printf("%s\n", fault.text.c_str());  // it names the file and line itself
    return;
  }
  std::printf("%s%s\n", intFile.empty() ? "INT file" : intFile.c_str(),
              fault.line > 0 ? (" line " + std::to_string(fault.line)).c_str() : "");
  PrintFailureText(fault.text, true);
}

void PrintStation(const StationReport& s, bool json) {
  const ref::Contact& c = s.contact;
  if (json) {
    JsonWriter line;
    line.Object().String("station", std::string(1, s.key)).String("host", s.host);
    if (!s.address.empty()) line.String("address", s.address);
    line.String("stage", to_string(s.stage));
    if (s.lookupMs >= 0) line.Fixed("lookup_ms", s.lookupMs);
    if (c.connectMs >= 0) line.Fixed("connect_ms", c.connectMs);
    if (c.networkMs >= 0) line.Fixed("network_ms", c.networkMs);
    if (!c.network.empty()) line.String("network", c.network);
    JsonFailure(line, s.failure, s.failureIsDriverLine);
    PrintJsonLine(line);
    return;
  }
  std::string line = std::string("station ") + s.key + "  " + std::string(to_string(s.stage));
  line.resize(std::max<size_t>(line.size() + 2, 22), ' ');  // the figures in one column
  line += s.host;
  if (!s.address.empty() && s.address != s.host) line += " (" + s.address + ")";
  if (s.lookupMs >= 0) line += "  lookup " + Ms(s.lookupMs);
  if (c.connectMs >= 0) line += "  connect " + Ms(c.connectMs);
  if (c.networkMs >= 0) line += "  network " + Ms(c.networkMs);
  if (!c.network.empty()) line += "  \"" + c.network + "\"";
  std::printf("%s\n", line.c_str());
  PrintFailureText(s.failure, s.failureIsDriverLine);
}

std::string OffsetText(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%+.1f s", seconds);
  return text;
}

void PrintController(const ControllerReport& r, bool json) {
  if (json) {
    JsonWriter line;
    line.Object()
        .String("station", std::string(1, r.key))
        .String("gate", r.text)
        .String("stage", to_string(r.stage));
    if (r.statusMs >= 0) line.Fixed("status_ms", r.statusMs);
    if (r.mode) {
      line.Int("mode_value", *r.mode);
      if (!ModeName(*r.mode).empty()) line.String("mode", ModeName(*r.mode));
    }
    if (!r.clock.empty()) line.String("clock", r.clock);
    if (r.clockOffsetS) line.Fixed("clock_offset_s", *r.clockOffsetS);
    if (r.clockMs >= 0) line.Fixed("clock_ms", r.clockMs);
    if (!r.clockFailure.empty()) line.String("clock_line", r.clockFailure);
    if (r.routeDemoted) line.True("route_demoted");
    JsonFailure(line, r.failure, r.failureIsDriverLine);
    PrintJsonLine(line);
    return;
  }
  std::string line = "controller " + r.text + "  " + std::string(to_string(r.stage));
  std::string figures;
  if (r.statusMs >= 0) figures += "status " + Ms(r.statusMs);
  if (r.mode) {
    const std::string_view name = ModeName(*r.mode);
    figures += "  mode " + (name.empty() ? std::to_string(*r.mode) : std::string(name));
  }
  if (!r.clock.empty()) {
    figures += "  clock " + r.clock;
    if (r.clockOffsetS) figures += " (" + OffsetText(*r.clockOffsetS) + " from this PC)";
  }
  if (r.routeDemoted) figures += std::string(figures.empty() ? "" : "  ") + "route demoted";
  if (!figures.empty()) {
    line.resize(std::max<size_t>(line.size() + 2, 33), ' ');  // the figures in one column
    line += figures;
  }
  std::printf("%s\n", line.c_str());
  PrintFailureText(r.failure, r.failureIsDriverLine);
  if (!r.clockFailure.empty()) {
    std::printf("    clock not read:\n");
    PrintFailureText(r.clockFailure, true);
  }
}

// The status read of a controller, and its clock when the controller
// answered.
void ProbeController(Session& session, ControllerReport& r, const Reading& status,
                     const ref::Contact& contact, DemotedRoutes& demoted) {
  r.stage = contact.stage;
  r.failure = contact.failure;
  r.statusMs = contact.answerMs;
  if (status.result == BRELK_OK && status.values.size() > 1) r.mode = status.values[1];
  // Without a way to the controller a clock read would only wait again.
  if (r.stage != Stage::kOk && r.stage != Stage::kController) return;
  const Reading clock = ReadGate(session, ClockGate(r.text), {});
  demoted.Take(clock);
  const ref::Contact clockContact = Read(clock, false, Stage::kRoute);
  if (clock.result == BRELK_OK) {
    r.clock = clock.text;
    r.clockMs = clock.callMs;
    // The controller read its clock about half the round trip after the call began.
    const auto middle =
        clock.sentAt + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double, std::milli>(clock.callMs / 2));
    r.clockOffsetS = ClockOffset(clock.text, middle);
    return;
  }
  // A model without a clock answers with an end code: the controller is
  // there. No answer at all is a failure of the way.
  if (clockContact.stage == Stage::kController && r.stage == Stage::kOk) {
    r.clockFailure = clockContact.failure;
    return;
  }
  if (r.stage == Stage::kOk) {
    r.stage = clockContact.stage;
    r.failure = clockContact.failure;
  }
}

// A controller as probe takes it: a gate text's first eight characters,
// station key, series, network and node (1F001005); more may follow.
bool ControllerTextOption(const std::string& text) {
  if (text.size() < kControllerTextLength || adr::KeyToIndex(text[0]) < 0) return false;
  if (text[1] != adr::kSeriesFins && text[1] != adr::kSeriesC) return false;
  return std::all_of(text.begin() + 2, text.begin() + kControllerTextLength,
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void DefineProbe(CLI::App& command, Options& o) {
  const CLI::Validator controllerText(
      [](const std::string& text) {
        return ControllerTextOption(text)
                   ? std::string()
                   : "does not name a controller: station key, F or C, network and node, as a "
                     "gate text starts (1F001005)";
      },
      "", "controller");
  command
      .add_option("GATE", o.gates, "Controllers to ask: gate texts, or their first 8 characters")
      ->type_name("")
      ->check(controllerText);
  command.add_flag("--json", o.json,
                   "One JSON object per line: station, gate (controller lines), stage, figures");
  AddStartOptions(command, o, true);
  command.footer(
      "Cold-starts the driver with the INT file and reports the file's faults by line. Then,\n"
      "for every station (node line) of the INT file, one request through the gateway: the\n"
      "status of the first GATE given for that station, or else of network 0 node 0, which\n"
      "only serves to connect and ask the gateway's network. For every GATE its controller's\n"
      "status and clock, with the clock's offset from this PC corrected by half the round\n"
      "trip. One line each, with the stage reached: lookup (the host name), connect (TCP\n"
      "to the gateway), network (the gateway's network question), route (the way to the\n"
      "controller: network and node numbers), controller (the controller refused) or ok;\n"
      "the time each stage took, and for a failure the driver's line, what it means and\n"
      "what to check, as brelk explain tells it.\n\n"
      "probe never writes: it sends only status and clock reads and the network question.\n"
      "Exit status 0 when every station and controller answered, 1 when any did not.\n\n"
      "Example:\n  brelk probe 1F001005 2C002009D00100 --dir /etc/brelk");
}

int Probe(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  LogCapture start;
  const std::optional<int32_t> rc = session.Start(o.start);
  if (!rc) return kExitUsage;
  const std::string intFile = IntFileOpened(start.messages());
  const std::vector<StartFault> faults = StartFaults(start.messages());
  const std::vector<IntNodeLine> intLines = IntNodeLines(intFile);
  const std::vector<IntNodeLine> nodeLines = Stations(intLines);
  bool allOk = *rc == BRELK_OK && !nodeLines.empty();

  // The INT file's own faults first, by line. A host name not found is its
  // station's when the station has no node; when an earlier line of the key
  // made one, the failed line is a fault of its own (its words do not hold).
  const auto nodeOf = [&](char key) -> const NodeEntry& {
    return session.block().nodes[adr::KeyToIndex(key)];
  };
  std::vector<IntFault> intFaults;
  for (const StartFault& fault : faults) {
    if (IsMessage(*fault.message, msg::kHostNotFound) ||
        IsMessage(*fault.message, msg::kHostNameTooLong) ||
        IsMessage(*fault.message, msg::kNoMemoryForHost)) {
      const auto line = std::find_if(intLines.begin(), intLines.end(),
                                     [&](const IntNodeLine& l) { return l.line == fault.line; });
      if (line == intLines.end() || adr::KeyToIndex(line->key) < 0 ||
          nodeOf(line->key).hostName == nullptr) {
        continue;
      }
      intFaults.push_back(
          {.line = fault.line, .key = line->key, .text = fault.text, .driverLine = true});
      continue;
    }
    intFaults.push_back({.line = fault.line, .key = 0, .text = fault.text, .driverLine = true});
  }
  for (const IntNodeLine& line : intLines) {
    for (const std::string& fault : line.wordFaults) {
      intFaults.push_back({.line = line.line, .key = line.key, .text = fault, .driverLine = false});
    }
  }
  std::stable_sort(intFaults.begin(), intFaults.end(),
                   [](const IntFault& a, const IntFault& b) { return a.line < b.line; });
  for (const IntFault& fault : intFaults) PrintIntFault(fault, intFile, o.json);
  if (*rc == BRELK_OK && nodeLines.empty()) {
    const std::string text = intFile + " has no node line (KEY = HOST): no station to probe";
    if (o.json) {
      JsonWriter line;
      line.Object().Null("station").String("int_file", intFile).String("reason", text);
      PrintJsonLine(line);
    } else {
      std::printf("%s\n", text.c_str());
    }
  }

  // The controllers named, each once, in the order given.
  std::vector<std::string> controllers;
  for (const std::string& gate : o.gates) {
    const std::string controller = gate.substr(0, kControllerTextLength);
    if (std::find(controllers.begin(), controllers.end(), controller) == controllers.end()) {
      controllers.push_back(controller);
    }
  }

  std::vector<StationReport> stations;
  std::vector<ControllerReport> reports;
  for (const std::string& controller : controllers) {
    ControllerReport report;
    report.text = controller;
    report.key = controller[0];
    reports.push_back(report);
  }
  // Each station's first request, kept for its controller's line.
  std::vector<std::optional<Reading>> firstReads(reports.size());
  DemotedRoutes demoted;
  for (const IntNodeLine& node : nodeLines) {
    StationReport s;
    s.key = node.key;
    s.host = node.host;
    s.lookupMs = LookupMs(start, node.line);
    const NodeEntry& entry = nodeOf(node.key);
    if (entry.hostName != nullptr && entry.hostName != node.host) {
      // The last line of the key failed: the node is an earlier line's.
      s.host = entry.hostName;
      const auto loaded = std::find_if(
          intLines.rbegin(), intLines.rend(),
          [&](const IntNodeLine& l) { return l.key == node.key && l.host == entry.hostName; });
      s.lookupMs = loaded != intLines.rend() ? LookupMs(start, loaded->line) : -1;
    }
    if (entry.hostName == nullptr) {
      s.stage = Stage::kLookup;
      for (const StartFault& fault : faults) {
        if (fault.line == node.line) s.failure = fault.text;
      }
      stations.push_back(s);
      continue;
    }
    s.address = Dotted(entry.ipAddress);
    const auto first = std::find_if(reports.begin(), reports.end(),
                                    [&](const ControllerReport& r) { return r.key == node.key; });
    const std::string contactOn =
        first != reports.end() ? first->text : ContactController(node.key);
    Reading reading = ReadGate(session, StatusGate(contactOn), {});
    demoted.Take(reading);
    s.contact = Read(reading, true, Stage::kConnect);
    s.failure = s.contact.failure;
    // The station is reached once the gateway has told its network; what
    // lies behind it is the controllers' lines.
    s.stage = s.contact.stage == Stage::kConnect || s.contact.stage == Stage::kNetwork
                  ? s.contact.stage
                  : Stage::kOk;
    if (s.stage == Stage::kOk) s.failure.clear();
    if (s.stage != Stage::kOk && s.failure.empty()) {
      s.failureIsDriverLine = false;
      s.failure =
          "the driver failed the request without a line of its own (a node line with "
          "demote=S refuses requests while its gateway is demoted)";
    }
    if (first != reports.end()) {
      firstReads[static_cast<size_t>(first - reports.begin())] = std::move(reading);
    }
    stations.push_back(s);
  }
  for (const StationReport& s : stations) {
    PrintStation(s, o.json);
    allOk = allOk && s.stage == Stage::kOk;
  }

  for (size_t i = 0; i < reports.size(); ++i) {
    ControllerReport& r = reports[i];
    const auto station = std::find_if(stations.begin(), stations.end(),
                                      [&](const StationReport& s) { return s.key == r.key; });
    if (station == stations.end()) {
      r.stage = Stage::kLookup;
      r.failureIsDriverLine = false;
      r.failure = std::string("station key ") + r.key + " has no node line in " +
                  (intFile.empty() ? std::string("the INT file (none was found)") : intFile);
    } else if (station->stage != Stage::kOk) {
      r.stage = station->stage;
      r.failureIsDriverLine = false;
      r.failure = std::string("not asked: station ") + r.key + " stopped at " +
                  std::string(to_string(station->stage));
    } else if (firstReads[i]) {
      ProbeController(session, r, *firstReads[i], station->contact, demoted);
    } else {
      const bool wasDemoted = demoted.Holds(r.text);
      const Reading status = ReadGate(session, StatusGate(r.text), {});
      demoted.Take(status);
      ProbeController(session, r, status, Read(status, false, Stage::kRoute), demoted);
      if (wasDemoted && r.stage != Stage::kOk && r.failure.empty()) {
        r.stage = Stage::kRoute;
        r.failureIsDriverLine = false;
        r.failure =
            "refused at once: an earlier request of this probe demoted its route (demote=S)";
      }
    }
    r.routeDemoted = demoted.Holds(r.text);
    if (r.stage != Stage::kOk && r.failure.empty()) {
      r.failureIsDriverLine = false;
      r.failure = "the driver failed the request without a line of its own";
    }
    PrintController(r, o.json);
    allOk = allOk && r.stage == Stage::kOk;
  }
  std::fflush(stdout);
  return allOk ? kExitOk : kExitFailed;
}

}  // namespace brelk::tool
