// A request's log lines read as the stages of a first contact: which stage
// failed, on which line, and how long each took.
#include "reference/contact.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace brelk::reference {
namespace {

// Marks a duration the reader does not report; compared with EXPECT_NEAR like a real one.
constexpr double kNone = -1;

// One log excerpt and the Contact that ReadContact must read from it.
struct Case {
  const char* name;
  // Pairs of time in milliseconds from the request's start and the logged text, in log order.
  std::vector<TimedLine> lines;
  // When the request ended; the last open stage's duration runs up to here.
  double endMs;
  bool ok;
  // Whether the request starts by asking the gateway its network; false for a node already up or a
  // reconnect with the network known.
  bool asksNetwork;
  // Stage the request began at: kConnect for a new connection, kRoute for a node already
  // connected.
  Stage from;
  // Where the request stopped; kOk on success.
  Stage stage;
  const char* failure;  // "" when none
  // Stage durations run from the previous stage's end, time 0 for the first, to the line that ends
  // them. In the first case connect is 0.5, network 0.9 - 0.5 = 0.4 and answer 1.2 - 0.9 = 0.3.
  double connectMs = kNone;
  double networkMs = kNone;
  double answerMs = kNone;
  // Name taken from the network line, e.g. SYSMAC SLK; empty when none was read.
  const char* network = "";
};

// Matched as text, so each must stay exactly as spelled here.
const char kCreated[] = "Socket created sucessfully";
const char kConnected[] = "socket connected succesfully.";
const char kNetworkSlk[] = "BRELK>Network of host 127.0.0.2 is SYSMAC SLK";
const char kRetry1[] = "Trying to connect to socket. Retry:1.";
const char kRetry3[] = "Trying to connect to socket. Retry:3.";
const char kClosed[] = "BRELK> recv() failed!, connection closed by the gateway";

// Rules the rows show: a failure keeps its first line, so a demotion or relay line after it is
// ignored; with no lines the failure is empty and the open stage takes the whole time; retries are
// the failure only when nothing follows them, then the last one; FINS main codes 0x01 and 0x81
// fail on the way, 0x04, C-mode codes and short answers at the controller; an unknown line fails
// at the stage reached.
const Case kCases[] = {
    {.name = "first contact answered",
     .lines = {{0.1, kCreated}, {0.5, kConnected}, {0.9, kNetworkSlk}},
     .endMs = 1.2,
     .ok = true,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kOk,
     .failure = "",
     .connectMs = 0.5,
     .networkMs = 0.4,
     .answerMs = 0.3,
     .network = "SYSMAC SLK"},
    {.name = "request on a node that is up",
     .lines = {},
     .endMs = 0.7,
     .ok = true,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kOk,
     .failure = "",
     .answerMs = 0.7},
    {.name = "connect refused",
     .lines = {{0.1, kCreated}, {0.3, "Socket was not connected, iRC=111"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kConnect,
     .failure = "Socket was not connected, iRC=111",
     .connectMs = 0.4},
    {.name = "connect never answered",
     .lines = {{0.1, kCreated},
               {200, kRetry1},
               {400, "Trying to connect to socket. Retry:2."},
               {600, kRetry3},
               {600.1, "Socket was not connected!"}},
     .endMs = 600.2,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kConnect,
     .failure = "Socket was not connected!",
     .connectMs = 600.2},
    {.name = "connect timed out, two lines",
     .lines = {{0.1, kCreated},
               {21000, "Socket was not connect due to timeout - "},
               {21000, "- Probably Server not ready or not found"}},
     .endMs = 21000,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kConnect,
     .failure = "Socket was not connect due to timeout - ",
     .connectMs = 21000},
    {.name = "network question unanswered",
     .lines = {{0.1, kCreated},
               {0.5, kConnected},
               {200.5, kRetry1},
               {600.5, kRetry3},
               {600.6, "BRELK>ChkSock failed in GetnetworkVer, rc=1"}},
     .endMs = 600.7,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kNetwork,
     .failure = "BRELK>ChkSock failed in GetnetworkVer, rc=1",
     .connectMs = 0.5,
     .networkMs = 600.2},
    {.name = "network not named",
     .lines = {{0.1, kCreated},
               {0.5, kConnected},
               {0.8, "BRELK>Network of anynet 127.0.0.2 is unknown!"}},
     .endMs = 0.9,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kNetwork,
     .failure = "BRELK>Network of anynet 127.0.0.2 is unknown!",
     .connectMs = 0.5,
     .networkMs = 0.4},
    {.name = "closed while asked the network",
     .lines = {{0.1, kCreated}, {0.5, kConnected}, {0.8, kClosed}},
     .endMs = 0.9,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kNetwork,
     .failure = kClosed,
     .connectMs = 0.5,
     .networkMs = 0.4},
    {.name = "closed while asked a controller",
     .lines = {{0.4, kClosed}},
     .endMs = 0.5,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = kClosed,
     .answerMs = 0.5},
    {.name = "closed after a reconnect with the network known",
     .lines = {{0.1, "Closing TCP/IP socket."}, {0.2, kCreated}, {0.5, kConnected}, {0.8, kClosed}},
     .endMs = 0.9,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = kClosed,
     .connectMs = 0.5,
     .answerMs = 0.4},
    {.name = "controller never answered",
     .lines = {{200, kRetry1}, {600, kRetry3}},
     .endMs = 600.1,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = kRetry3,
     .answerMs = 600.1},
    {.name = "refused while demoted: no line",
     .lines = {},
     .endMs = 0.01,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kConnect,
     .failure = "",
     .connectMs = 0.01},
    {.name = "demoted after the failure: the failure tells",
     .lines = {{0.1, kCreated},
               {0.3, "Socket was not connected, iRC=111"},
               {0.3,
                "BRELK> Gateway 127.0.0.2 demoted after a failed connection, requests "
                "refused until 10:00:05"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kConnect,
     .failure = "Socket was not connected, iRC=111",
     .connectMs = 0.4},
    {.name = "gateway error byte",
     .lines = {{0.1, kCreated},
               {0.5, kConnected},
               {0.9, kNetworkSlk},
               {1.0, "BRELK> Error (1F001009!PLC_STATUS) from Omron NSB: Error code = 0x2"}},
     .endMs = 1.1,
     .ok = false,
     .asksNetwork = true,
     .from = Stage::kConnect,
     .stage = Stage::kRoute,
     .failure = "BRELK> Error (1F001009!PLC_STATUS) from Omron NSB: Error code = 0x2",
     .connectMs = 0.5,
     .networkMs = 0.4,
     .answerMs = 0.2,
     .network = "SYSMAC SLK"},
    {.name = "another node answered",
     .lines = {{0.3, "BRELK> Error: Command was sent to node 5, reponse came from 7"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = "BRELK> Error: Command was sent to node 5, reponse came from 7",
     .answerMs = 0.4},
    {.name = "FINS local node error",
     .lines = {{0.3,
                "BRELK>Error (FINS commands) (1F001005!PLC_STATUS): main code = 0x1, "
                "subcode = 0x5"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = "BRELK>Error (FINS commands) (1F001005!PLC_STATUS): main code = 0x1, subcode = "
                "0x5",
     .answerMs = 0.4},
    {.name = "FINS relay error, its second line after",
     .lines = {{0.3,
                "BRELK>Error (FINS commands) (1F001005!PLC_STATUS): main code = 0x81, "
                "subcode = 0x2"},
               {0.3, "BRELK>Relay Error additional information: Byte1=0x2, Byte2=0x9"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = "BRELK>Error (FINS commands) (1F001005!PLC_STATUS): main code = 0x81, subcode "
                "= 0x2",
     .answerMs = 0.4},
    {.name = "FINS command refused by the controller",
     .lines = {{0.3,
                "BRELK>Error (FINS commands) (1F001005!PLC_TIME): main code = 0x4, "
                "subcode = 0x1"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kController,
     .failure = "BRELK>Error (FINS commands) (1F001005!PLC_TIME): main code = 0x4, subcode = "
                "0x1",
     .answerMs = 0.4},
    {.name = "C-mode end code",
     .lines = {{0.3, "BRELK>Error (C commands) (2C002009!PLC_STATUS): code = 0x16"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kController,
     .failure = "BRELK>Error (C commands) (2C002009!PLC_STATUS): code = 0x16",
     .answerMs = 0.4},
    {.name = "answer too short for the status",
     .lines = {{0.3, "BRELK> Error (1F001005!PLC_STATUS): response too short, 0 bytes"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kController,
     .failure = "BRELK> Error (1F001005!PLC_STATUS): response too short, 0 bytes",
     .answerMs = 0.4},
    {.name = "a line that is not the driver's",
     .lines = {{0.3, "The widget frobnicated"}},
     .endMs = 0.4,
     .ok = false,
     .asksNetwork = false,
     .from = Stage::kRoute,
     .stage = Stage::kRoute,
     .failure = "The widget frobnicated",
     .answerMs = 0.4},
};

// Durations are compared within 1e-9 because they are differences of doubles such as 0.9 - 0.5.
TEST(Contact, ReadsEachStageFromTheLines) {
  for (const Case& c : kCases) {
    const Contact got = ReadContact(c.lines, c.endMs, c.ok, c.asksNetwork, c.from);
    EXPECT_EQ(got.stage, c.stage) << c.name << ": " << to_string(got.stage);
    EXPECT_EQ(got.failure, c.failure) << c.name;
    EXPECT_NEAR(got.connectMs, c.connectMs, 1e-9) << c.name;
    EXPECT_NEAR(got.networkMs, c.networkMs, 1e-9) << c.name;
    EXPECT_NEAR(got.answerMs, c.answerMs, 1e-9) << c.name;
    EXPECT_EQ(got.network, c.network) << c.name;
  }
}

// Of the FINS main codes in kFinsCodes, only 0x01, 0x02 and 0x05 place a failure on the way; any
// main code with 0x80 set, a relayed one such as 0x81, does too.
TEST(Contact, FinsMainCodesSplitBetweenTheWayAndTheController) {
  std::set<uint8_t> route;
  for (const Code& code : kFinsCodes) {
    if (code.kind != CodeKind::kFinsMain) continue;
    if (StageOfFinsMain(static_cast<uint8_t>(code.value)) == Stage::kRoute) {
      route.insert(static_cast<uint8_t>(code.value));
    }
    EXPECT_EQ(StageOfFinsMain(static_cast<uint8_t>(code.value | 0x80)), Stage::kRoute);
  }
  EXPECT_EQ(route, (std::set<uint8_t>{0x01, 0x02, 0x05}));
}

// Every message a request can log has its role: a new one must be placed.
TEST(Contact, EveryRequestMessageHasItsRole) {
  // Only connection, exchange and answer rows are checked; each must be read as something other
  // than kOutside.
  for (const Message& m : kMessages) {
    if (m.topic != Topic::kConnection && m.topic != Topic::kExchange && m.topic != Topic::kAnswer) {
      continue;
    }
    EXPECT_NE(m.says, Says::kOutside) << m.entry.name;
  }
}

// A row's stage is read only where its line fails at one, and that is never
// kOk; a start-up fault is a line of the cold start.
TEST(Contact, RowsGiveAStageOnlyWhereTheyFailAtOne) {
  // Says::kFails holds exactly when the row's stage is not kOk, so a success never names a failing
  // stage.
  for (const Message& m : kMessages) {
    EXPECT_EQ(m.says == Says::kFails, m.stage != Stage::kOk) << m.entry.name;
    // Start faults belong only to the start or INT file topics.
    if (m.says == Says::kStartFault) {
      EXPECT_TRUE(m.topic == Topic::kStart || m.topic == Topic::kIntFile) << m.entry.name;
    }
  }
}

}  // namespace
}  // namespace brelk::reference
