/*
 * Turns the timed log lines of one request into a Contact. ReadContact matches each line against
 * the reference's messages in order and moves a current stage forward on connecting, connected and
 * network-known lines, timing each stage from where the last one ended. The first failing line
 * fixes the failed stage and its text. The time left until the request's end goes to the failed
 * stage, or to answerMs when nothing failed.
 */
#include "reference/contact.h"

#include <cstdlib>

#include "base/gate_facts.h"
#include "reference/explain.h"

namespace brelk::reference {

std::string_view to_string(Stage stage) {
  switch (stage) {
    case Stage::kLookup:
      return "lookup";
    case Stage::kConnect:
      return "connect";
    case Stage::kNetwork:
      return "network";
    case Stage::kRoute:
      return "route";
    case Stage::kController:
      return "controller";
    case Stage::kOk:
      return "ok";
  }
  return "?";
}

Stage StageOfFinsMain(uint8_t main) {
  // Any main code that JudgeFinsMain does not mark as a routing fault is put on the controller.
  return gate::JudgeFinsMain(main).route ? Stage::kRoute : Stage::kController;
}

Contact ReadContact(const std::vector<TimedLine>& lines, double endMs, bool ok, bool asksNetwork,
                    Stage from) {
  Contact contact;
  Stage where = from;
  double stageStartMs = 0;
  bool failed = false;
  const TimedLine* lastWait = nullptr;
  // Only the first failure is kept: the loop stops at the top of its next turn once `failed` is
  // set.
  const auto fail = [&](Stage stage, const TimedLine& line) {
    contact.stage = stage;
    contact.failure = line.text;
    failed = true;
  };
  for (const TimedLine& line : lines) {
    if (failed) break;
    const std::vector<LineMatch> matches = MatchLine(line.text);
    // A line no one message matches fails the request where it stands.
    const Message* message = matches.size() == 1 ? matches[0].message : nullptr;
    switch (message != nullptr ? message->says : Says::kFailsWhere) {
      case Says::kNothing:
        break;
      case Says::kConnecting:
        where = Stage::kConnect;
        stageStartMs = 0;  // the connect stage counts from the request's start
        break;
      case Says::kConnected:
        // Example: connected at 40 ms with the stage started at 0 gives connectMs 40, and the next
        // stage counts from 40.
        contact.connectMs = line.ms - stageStartMs;
        where = asksNetwork ? Stage::kNetwork : Stage::kRoute;
        stageStartMs = line.ms;
        break;
      case Says::kNetworkKnown:
        contact.networkMs = line.ms - stageStartMs;
        if (matches[0].values.size() == 2) contact.network = matches[0].values[1];
        where = Stage::kRoute;
        stageStartMs = line.ms;
        break;
      case Says::kWaited:
        lastWait = &line;
        break;
      case Says::kFails:
        // kFails lines carry their own stage in the message row; the other failing kinds fail
        // wherever the request stood.
        fail(message->stage, line);
        break;
      case Says::kOutside:
      case Says::kStartFault:
      case Says::kFailsWhere:
        fail(where, line);
        break;
      case Says::kFailsByCode: {
        const std::vector<std::string>& values = matches[0].values;
        // The second captured value is read as the hex main code; without it, main 0 is judged.
        const auto main = values.size() > 1
                              ? static_cast<uint8_t>(std::strtoul(values[1].c_str(), nullptr, 16))
                              : uint8_t{0};
        fail(StageOfFinsMain(main), line);
        break;
      }
    }
  }
  if (!failed && !ok) {
    // A wait that ran out says so only by its retries; no line at all
    // (a request refused while its gateway is demoted) fails where it stood.
    contact.stage = where;
    if (lastWait != nullptr) contact.failure = lastWait->text;
    failed = true;
  }
  // Example: endMs 120 after the network became known at 70 leaves 50 ms, which goes to answerMs
  // unless a connect or network failure claims it.
  const double spent = endMs - stageStartMs;
  switch (failed ? contact.stage : Stage::kRoute) {
    case Stage::kConnect:
      contact.connectMs = spent;
      break;
    case Stage::kNetwork:
      contact.networkMs = spent;
      break;
    default:
      contact.answerMs = spent;
      break;
  }
  return contact;
}

}  // namespace brelk::reference
