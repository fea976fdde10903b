// The field engineer's reference as data: for every message of the driver's
// catalogue (driver/base/messages.def), by its name, when it appears, what
// the host gets, what it means and what to check, and what its line tells
// `brelk probe`; and the gateway error bytes and FINS and C-mode end codes
// those messages carry. docs/messages.md is rendered from this table and
// `brelk explain` looks log lines up in it; the texts and levels themselves
// are the catalogue's. The rows stay here, not in messages.def, because the
// driver must not carry the reference's prose and terms.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/messages.h"

namespace brelk::reference {

// Where in a host's life a message turns up; the index of the rendered
// reference groups by it.
enum class Topic : uint8_t { kStart, kIntFile, kGate, kRequest, kConnection, kExchange, kAnswer };

// Gives each Topic the heading under which the rendered reference and its index group the rows of
// that topic. Being constexpr, it can name a group at compile time as well as at run time. The
// returned views point at string literals, which live for the whole program, so a caller may keep
// them.
inline constexpr std::string_view to_string(Topic topic) {
  // There is no default label, so compilers that warn on unhandled enumerators flag a Topic added
  // without a case here. The return after the switch then covers only values that are none of the
  // seven.
  switch (topic) {
    case Topic::kStart:
      return "start-up";
    case Topic::kIntFile:
      return "INT file";
    case Topic::kGate:
      // Heads the rows whose set-up answers 1 because the driver refuses the gate text or the kind
      // of gate the host asked for.
      return "gate set-up";
    case Topic::kRequest:
      // The rows of kRequest are refusals made before anything is sent. They include the two
      // node-ownership refusals (a moved or copied block, a forked process). Those two stand among
      // the connection rows of kMessages but are grouped here by their topic field.
      return "request refused";
    case Topic::kConnection:
      // Covers opening and closing sockets, the network-type question, and the demotion and return
      // of gateways and routes.
      return "connection";
    case Topic::kExchange:
      // One heading covers the three steps of an exchange. kWaitRetry is grouped here although its
      // timeout count also applies to connecting and to the network question.
      return "sending, waiting, receiving";
    case Topic::kAnswer:
      // Heads the rows logged once an answer came whole but its gateway byte, node, echo, end code
      // or length is wrong. Most rows that carry a code (Message::code) are here.
      return "answer checks";
  }
  // Reached only when `topic` holds a value outside the seven enumerators, for example
  // static_cast<Topic>(9). The caller then gets an empty heading, instead of the undefined
  // behaviour of falling off the end of a value-returning function.
  return "";
}

// Tells which table a code is looked up in and how its value is read. kNone has two uses. In
// Carried (kNoCode) it means the line carries no code. In a CodeQuery from ParseCode it marks a
// bare byte that may be a gateway error byte or a C-mode end code, so both kNsbCodes and
// kCModeCodes are candidates for it.
enum class CodeKind : uint8_t {
  kNone,
  kNsb,       // the gateway's error byte
  // A kFinsMain row's value holds the main code alone, for example 0x11 for parameter errors. Its
  // kFins rows hold that main code in the high byte, so class 0x11 heads 0x1101 through 0x110C in
  // kFinsCodes.
  kFinsMain,  // a FINS main code: the class of the codes below it
  // Worked example: main code 0x11 and sub code 0x03 give 0x11 << 8 | 0x03 = 0x1103, the "address
  // range error" row. Bit 7 of the main code is bit 15 (0x8000) of this value.
  kFins,      // a FINS end code, main code in the high byte
  // The value is the end-code byte alone, as in kCModeCodes (0x00 up to 0xA8). kCRunMode's fixed
  // 0x01 names the "not executable in RUN mode" row of that table.
  kCMode,     // a C-mode end code
};

// The code a message line carries in its values.
struct Carried {
  // Names the code table the carried value belongs to. With kNone, as in kNoCode, the line carries
  // no code and Advise takes its texts from the message's own row.
  CodeKind kind;
  // An index into the values MatchFormat collects from the line, counting conversions in order
  // from 0. In kNsbError's example, conversion 0 is the gate text 1F001005D00100 and conversion 1
  // is the byte 0x2. In kFinsError's example, conversion 1 is main code 0x11 and conversion 2 is
  // sub code 0x3, read together as FINS code 0x1103.
  int arg;  // the conversion holding it (FINS: the main code, the sub code follows); -1: fixed
  // Serves a message whose text names the code instead of printing it. kCRunMode's line holds no
  // number, yet it always stands for C-mode end code 01, so that row is {kCMode, -1, 0x01}. Rows
  // that read the code from a conversion leave this at 0, where it does not stand for the code.
  uint16_t fixed;  // the code when `arg` is -1
};
// The default of Message::code: kind kNone, no conversion, value 0. Every row that does not set
// .code gets it, and the code string of its Advice then stays empty.
inline constexpr Carried kNoCode{CodeKind::kNone, -1, 0};

// The stages of a first contact, in the order a request passes them.
// kLookup happens at the cold start (the node line's host name).
enum class Stage : uint8_t { kLookup, kConnect, kNetwork, kRoute, kController, kOk };

// What a line tells `brelk probe` (reference/contact.h): of a request's
// progress, or of the cold start.
enum class Says : uint8_t {
  // No part of a request's exchange (the start, a gate's set-up, a refusal
  // before sending): read in a request, it fails the request where it stands.
  kOutside,
  // The rows with it are the two socket-layer faults and the INT file faults, such as an illegal
  // key or a host name too long or not found. kIntNameTooLong is one too, although the driver then
  // goes on with BRELK.INT.
  kStartFault,    // a fault of the cold start: the INT file's, or the PC's network layer's
  // kServerNotReady says this as well. It is the second line of kConnectTimedOut, which already
  // fails the request at the connect stage, so that failure is told by the first line alone.
  kNothing,       // a note beside the request: a demotion, a socket closed for a new one
  // In kMessages only kSocketCreated says this.
  kConnecting,    // a new socket: the connect stage begins
  // Both kAlreadyConnected and kConnected close the connect stage. The first is logged when the
  // connect reports that the socket is connected already.
  kConnected,     // the connect stage is done
  // Only kNetworkOfHost says this. The failed network questions say kFails with Stage::kNetwork
  // instead, and so does an answer naming no known network.
  kNetworkKnown,  // the gateway told its network: the network stage is done
  // Only kWaitRetry says this. Its one text ("connect") is logged for the connect wait, the
  // network-question wait and the answer wait alike, so the line by itself cannot place the wait.
  kWaited,        // a timeout passed; the next line, or the request's end, tells which wait
  // Each kFails row in kMessages sets Message::stage. kConnect is for a socket not created and a
  // connect not made. kNetwork is for the network question. kRoute is for the gateway's error
  // byte, a wrong node and a relay error. kController is for a wrong echo, C-mode end codes and a
  // short answer.
  kFails,         // the request failed at the row's stage
  // The request failed in the stage it had reached: once the gateway has the
  // request, a broken or garbled answer never came back from the controller's side.
  kFailsWhere,
  // Only kFinsError says this, and it leaves stage at its default kOk. The stage therefore has to
  // come from the FINS code the line carries (conversion 1 the main code, the sub code after it),
  // not from the row.
  kFailsByCode,  // the FINS end code the line carries tells the stage
};

// One row of the reference for one catalogue message. Rows use designated initializers, which C++
// requires in member order, so a row naming .code before .example does not compile. Members a row
// leaves out take the defaults given here. That is how most rows get says kOutside, stage kOk and
// no code.
struct Message {
  // Set only through Logged, so the row's text and level are the catalogue's and cannot drift from
  // what the driver prints. This text is the format that MatchLine matches whole log lines
  // against.
  msg::Entry entry;  // the catalogue's name, text and level
  // Decides the row's group, not its place in kMessages. kNodeNotChecked stands among the
  // connection rows but has Topic::kStart, and kNodeOtherBlock and kNodeOtherProcess are grouped
  // under kRequest.
  Topic topic;
  // Left at kOutside, a line of this message read inside a request ends that request where it
  // stands. A row logged during an exchange must therefore say otherwise.
  Says says = Says::kOutside;
  // Read only when `says` is kFails. Every other row, kFinsError's included, leaves it at kOk.
  Stage stage = Stage::kOk;  // kFails only
  // The prose fields when, result, meaning and check appear as Markdown in docs/messages.md.
  // `brelk explain` prints them as plain text without the backticks, with PrintWrapped wrapping
  // the words at 78 columns under a lead.
  std::string_view when;
  // Mostly the answers of the host's calls: cold start 0, 1 or 2; set-up 1 when a gate is refused;
  // read 2 and write 1 after a failed exchange.
  std::string_view result;  // what the host gets
  std::string_view meaning;
  std::string_view check;
  // Written in the driver's own form, without the level prefix ("  [32] " or "32 ") that MatchLine
  // also accepts in front of a line.
  std::string_view example;  // a line as the driver logs it
  // When set, Advise takes meaning and check from the row of the code the line carries, if the
  // reference has one, and from this message's row otherwise. The gateway error byte, FINS and
  // C-mode rows set it.
  Carried code = kNoCode;
};

// The catalogue entry of a text the driver logs; a row naming anything else
// does not compile.
consteval msg::Entry Logged(const char* text) {
  // Runs only at compile time (consteval). It walks msg::kCatalogue for the entry whose text
  // begins at the very address passed in. Because the match is by address, not by characters, each
  // row is tied to one named constant of the catalogue, such as msg::kVersion, even if two entries
  // had the same text.
  for (const msg::Entry& entry : msg::kCatalogue) {
    // The first entry at that address is returned and copied into the row, so the row carries the
    // catalogue's name, text and level.
    if (entry.text.data() == text) return entry;
  }
  // Throwing in a consteval function makes the call fail to be a constant expression. A row naming
  // text that is not a catalogue entry therefore stops the build at that row, instead of giving a
  // wrong row at run time.
  throw "not a catalogue entry";
}

// The whole table, every Logged lookup included, is built at compile time; the section comments
// only mirror the topics. These rows are the messages MatchLine can return. Identify gives
// kUnknown when several of them match one line, so two rows whose formats both fit a line leave
// that line unidentified, although MatchLine still lists both.
inline constexpr Message kMessages[] = {
    // ---- start-up
    {.entry = Logged(msg::kVersion),
     .topic = Topic::kStart,
     .when = "First line of every cold start (the host starting the driver).",
     .result = "Nothing: the start goes on.",
     .meaning = "The build date and time of the driver library the host loaded. It is the only "
                "message of level 8; every other message has level 32.",
     .check = "That the host loaded the driver build you expect. When the line never appears, the "
              "host did not start the driver, or its log drops level 8.",
     .example = "BRELK> version compiled on Dec 11 2026 at time 10:00:00"},
    {.entry = Logged(msg::kWinsockNotStarted),
     .topic = Topic::kStart,
     .says = Says::kStartFault,
     .when = "Cold start, when the PC's socket layer cannot be started. The Linux driver's socket "
             "layer always starts, so it is not expected there.",
     .result =
         "Cold start answers 2: no INT file is read, no gateway is known, every gate is refused.",
     .meaning =
         "The driver could not start the PC's network layer; rc is that layer's error number.",
     .check = "The PC's network configuration; restart the host. Report the line with its rc.",
     .example = "Could not find a useable WinSock DLL, rc=10091"},
    {.entry = Logged(msg::kWinsockVersion),
     .topic = Topic::kStart,
     .says = Says::kStartFault,
     .when = "Cold start, when the PC's socket layer starts but reports another version than 1.1 "
             "(the text names 2.0, as it always has). Not expected with the Linux driver.",
     .result =
         "Cold start answers 2: no INT file is read, no gateway is known, every gate is refused.",
     .meaning = "The PC's network layer is not the one the driver was built for.",
     .check = "The network libraries installed on the PC; report the line.",
     .example = "Could not find the required WinSock DLL ver 2.0 and higher"},
    {.entry = Logged(msg::kSocketTimeout),
     .topic = Topic::kStart,
     .when = "Every cold start, after the INT file.",
     .result = "Nothing: the start goes on.",
     .meaning = "The socket timeout the host passed (in hundredths of a second), as seconds and "
                "microseconds. Every wait of the driver allows three of these. \"0 Sec and 0 "
                "Micro's\" means the host passed 0: the driver then uses 1 second. A negative "
                "value makes every wait fail at once, so every request fails.",
     .check = "The host's timeout setting against the answer time of the network (docs/waits.md).",
     .example = "Timeout used for the TCP/IP Sockect is: 1 Sec and 0 Micro's"},

    // ---- INT file
    {.entry = Logged(msg::kIntNameTooLong),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "Cold start, when the host's INT file number has more than six characters (above "
             "999999 or below -99999): BRELKnn.INT would not fit 15 characters. Logged once for "
             "each of the two numbered names.",
     .result = "Nothing by itself: the driver goes on with BRELK.INT.",
     .meaning = "The numbered INT file names are skipped.",
     .check = "The INT file number set in the host.",
     .example = "Int File name for number 1234567 is too long!"},
    {.entry = Logged(msg::kIntFileNotFound),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "Cold start, when none of BRELKnn.INT, BRELKn.INT and BRELK.INT (nn = the host's file "
             "number) is a regular file in the host's current folder.",
     .result = "Cold start answers 1. No gateway is known, so every gate is refused at set-up "
               "(without a message).",
     .meaning = "The driver has no configuration.",
     .check = "The file's name and number (capitals: BRELK and INT; Linux tells cases apart), that "
              "it lies in the host's working folder (not the driver's), that it is readable and "
              "not a folder. `brelk check --dir DIR --int N` shows what the driver finds.",
     .example = "Int File not found!. Check again your INT file name!"},
    {.entry = Logged(msg::kIntFileFound),
     .topic = Topic::kIntFile,
     .when = "Cold start: names the INT file that was opened.",
     .result = "Nothing: the loader reads it.",
     .meaning = "The INT file in use.",
     .check = "That it is the file you edited: a numbered BRELKnn.INT or BRELKn.INT is taken "
              "before BRELK.INT.",
     .example = "BRELK.INT Int File Found."},
    {.entry = Logged(msg::kIllegalKey),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "A node line (KEY = HOST) whose first character is not 0-9 or A-Z, for example a "
             "lower-case key.",
     .result =
         "The line is skipped; gates with that key are refused at set-up (without a message).",
     .meaning = "The station key is not one the driver knows.",
     .check = "The first character of the line: a digit or a capital letter, nothing before it.",
     .example = "Illegal Key:a found on Line:3!"},
    {.entry = Logged(msg::kHostNameTooLong),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "A node line whose host name has 50 characters or more.",
     .result = "The line is skipped; gates with that key are refused at set-up.",
     .meaning = "The gateway's name does not fit the node table.",
     .check = "Use a shorter name, or the gateway's dotted IPv4 address.",
     .example = "Host name on Line:2 is too long. Check your INT file!"},
    {.entry = Logged(msg::kHostNotFound),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "A node line whose host name the PC cannot look up (hosts file, name service).",
     .result =
         "The line is skipped; gates with that key are refused at set-up (without a message).",
     .meaning = "The driver does not know where that gateway is.",
     .check =
         "The spelling of the name; the PC's /etc/hosts or name service; or write the gateway's "
         "dotted IPv4 address instead. A slow name service also makes the cold start slow.",
     .example = "Host plc-gateway-2 not found on Line:2. Check your HOSTS file !"},
    {.entry = Logged(msg::kHostFound),
     .topic = Topic::kIntFile,
     .when = "A node line was taken (also for a dotted address: the text always says HOSTS).",
     .result = "Nothing: the gateway is known from now on.",
     .meaning = "One gateway of the node table.",
     .check = "That every gateway you expect has such a line. A later line for the same key "
              "replaces an earlier one.",
     .example = "Host 127.0.0.2 found in HOSTS on Line:1."},
    {.entry = Logged(msg::kNoMemoryForHost),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "A node line, when the PC has no memory left for the host name.",
     .result = "The line is skipped; gates with that key are refused at set-up.",
     .meaning = "The PC ran out of memory.",
     .check = "Memory use of the host and the PC; restart the host.",
     .example = "No memory for host 127.0.0.2 on Line:1!"},
    {.entry = Logged(msg::kClockGateNameTooLong),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "A clock-location line (GATE TEXT=AR) whose name has 32 characters or more.",
     .result = "The line is skipped; that PLC_TIME gate reads the clock at AR 18.",
     .meaning = "The name cannot be a gate text the driver compares with.",
     .check = "The part before =: exactly the gate text, no blanks.",
     .example = "Gate name on Line:4 is too long. Check your INT file!"},
    {.entry = Logged(msg::kTooManyClockLocations),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "The 51st and every later clock-location line.",
     .result = "The line is skipped; that PLC_TIME gate reads the clock at AR 18.",
     .meaning = "The driver keeps at most 50 clock locations.",
     .check = "Remove clock-location lines you do not need (FINS gates never use them).",
     .example = "Too many clock locations on Line:57. Check your INT file!"},
    {.entry = Logged(msg::kClockLocation),
     .topic = Topic::kIntFile,
     .when = "A clock-location line was taken.",
     .result = "Nothing: the PLC_TIME gate with exactly this text reads its clock at this AR word.",
     .meaning = "Where a C-series controller keeps its clock (FINS controllers are asked for their "
                "clock and do not use it).",
     .check = "The name must be the whole gate text, character for character: a blank before = "
              "becomes part of the name and then no gate matches (that gate reads AR 18). A node "
              "line with a blank before its key and a dotted address after = is taken for such a "
              "line (\"Gate:  A , Clock location AR 10\"): remove the blank.",
     .example = "Gate: AF001005!PLC_TIME, Clock location AR 18"},
    {.entry = Logged(msg::kIllegalLine),
     .topic = Topic::kIntFile,
     .says = Says::kStartFault,
     .when = "A line that is neither a node line (KEY = HOST) nor a clock-location line "
             "(NAME=number): a blank line, a comment, a node line that starts with a blank (unless "
             "a number follows =), a key with nothing after =, a clock line without its number.",
     .result = "The line is skipped; the others are read.",
     .meaning = "The INT file has no comments and no blank lines.",
     .check = "The line named; remove comments and blank lines (a blank last line is harmless).",
     .example = "Line:3 has an illegal format. Check your INT file!"},
    {.entry = Logged(msg::kLinesRead),
     .topic = Topic::kIntFile,
     .when = "End of the INT file.",
     .result = "Nothing by itself: cold start answers 0.",
     .meaning =
         "Node lines taken (first number) out of all lines read (second). Clock-location lines are "
         "never counted as legal, so 2 out of 3 is right for two gateways and one clock line.",
     .check = "The number of gateways; if one is missing, the messages above say why.",
     .example = "2 legal lines were read successfuly out of 3 lines in INT file."},

    // ---- gate set-up
    {.entry = Logged(msg::kIllegalChar),
     .topic = Topic::kGate,
     .when = "Gate set-up, when a character is not allowed at its position: position 1 not F or C, "
             "2-7 not digits, 8 not a memory-type letter or !, 9-13 not digits, 14 (bit number, "
             "tens) not 0 or 1. On command gates only positions 1-6 are tested.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The gate address text does not follow the fixed positions.",
     .check = "The character named (it may be a blank): lower-case f or c, memory type 8 or 9, a "
              "bit number of 20 or more, a blank inside the text. See docs/gate-addresses.md.",
     .example = "BRELK>Parse error: char f is illegal"},
    {.entry = Logged(msg::kGateTooShort),
     .topic = Topic::kGate,
     .when = "Gate set-up of a text shorter than 9 characters, or of a memory gate (no ! at "
             "position 8) shorter than 14.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "Positions are missing from the text.",
     .check = "Network and node take three digits each, the word address five: 1F001005D00100, not "
              "1F1005D100.",
     .example = "BRELK> Parse error: gate 1F001005D100 is too short"},
    {.entry = Logged(msg::kServerNotResolved),
     .topic = Topic::kGate,
     .when = "Gate set-up, when the gateway's stored address cannot be written as a dotted "
             "address. Not expected with IPv4 addresses.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The node table entry of this key is unusable.",
     .check = "The node line of the gate's key in the INT file; cold-start the driver again.",
     .example = "Server name could not be resolved!"},
    {.entry = Logged(msg::kWrongInternetAddress),
     .topic = Topic::kGate,
     .when = "Gate set-up, when the gateway's dotted address does not read as four numbers. Not "
             "expected with IPv4 addresses.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The node table entry of this key is unusable.",
     .check = "The node line of the gate's key in the INT file; cold-start the driver again.",
     .example = "Wrong internet address 10.0.0"},
    {.entry = Logged(msg::kTypeNotFins),
     .topic = Topic::kGate,
     .when = "Gate set-up of an F gate with memory type L, H or a (C-series areas), or with ! for "
             "PLC_NET_STATUS or PLC_LAN_STATUS (C-series status items).",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The area or command gate does not exist in the FINS series.",
     .check = "The series letter (position 1) against the controller, and the memory-type letter "
              "against the FINS table of docs/gate-addresses.md.",
     .example = "BRELK> Parse error: memory type H not allowed for FINS series"},
    {.entry = Logged(msg::kTypeNotC),
     .topic = Topic::kGate,
     .when = "Gate set-up of a C gate with a FINS-only memory type (G, A, c, C, E, 0-7, x, s, S, "
             "B), or with ! for ERROR_CLEAR, PLC_FATAL_ERR or PLC_NON_FATAL_ERR.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The area or command gate does not exist in the C series.",
     .check = "The series letter (position 1) against the controller, and the memory-type letter "
              "against the C table of docs/gate-addresses.md.",
     .example = "BRELK> Parse error: memory type E not allowed for C series"},
    {.entry = Logged(msg::kPlcTimeNotString),
     .topic = Topic::kGate,
     .when = "Gate set-up of PLC_TIME as anything but a string gate (gate type 7).",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The clock is delivered as text only.",
     .check = "Configure the gate in the host as a string (text) gate of more than 18 characters.",
     .example = "BRELK>For command gate PLC_TIME use string gate with length > 18"},
    {.entry = Logged(msg::kUnknownCommandGate),
     .topic = Topic::kGate,
     .when = "Single set-up of a command gate whose name is not one of RUN, STOP, ERROR_CLEAR, "
             "TIME_SYNC, PLC_TIME, PLC_STATUS, PLC_MODE, PLC_NET_STATUS, PLC_LAN_STATUS, "
             "PLC_FATAL_ERR, PLC_NON_FATAL_ERR, written exactly.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The name after ! is not a command gate.",
     .check = "Spelling, capitals, and a blank at the end of the host's gate text (the message "
              "shows the name up to its end).",
     .example = "BRELK> Command gate run is unknown"},
    {.entry = Logged(msg::kCommandGateNotBlock),
     .topic = Topic::kGate,
     .when = "Block set-up of a command gate other than PLC_STATUS (also of an unknown name).",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "Only PLC_STATUS can be a block.",
     .check = "Configure the gate as a single gate, or use PLC_STATUS with a count of 1 to 4.",
     .example = "BRELK> Command gate RUN is not allowed as a block"},
    {.entry = Logged(msg::kStatusBlockSize),
     .topic = Topic::kGate,
     .when = "Block set-up of PLC_STATUS with a count above 4.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "The status block has four items at most.",
     .check = "The block's count in the host: 1 to 4.",
     .example = "BRELK>Block size for block PLC_STATUS should be 4!"},
    {.entry = Logged(msg::kLinkStatsBlockSize),
     .topic = Topic::kGate,
     .when = "Block set-up of LINK_STATS with a count above its 12 elements.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "LINK_STATS has 12 counters; a shorter block gets the first ones.",
     .check = "The block's count in the host: 1 to 12 (docs/host-interface.md lists the "
              "elements).",
     .example = "BRELK> Block size 13 for LINK_STATS is more than its 12 elements"},
    {.entry = Logged(msg::kLinkStatsNoElement),
     .topic = Topic::kGate,
     .when = "Block set-up of LINK_STATS with a count of 0 or less.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "A block of no element would read nothing; a host that sizes its buffer from "
                "the set-up would have none.",
     .check = "The block's count in the host: 1 to 12.",
     .example = "BRELK> Block size 0 for LINK_STATS: it has no element to read"},
    {.entry = Logged(msg::kLinkStatsNotSingle),
     .topic = Topic::kGate,
     .when = "Single set-up of a LINK_STATS gate.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "LINK_STATS is a block of 32-bit counters the driver answers itself; as a single "
                "gate it could only be written, and there is nothing to write.",
     .check = "Set the gate up as a block of 1 to 12 elements.",
     .example = "BRELK> LINK_STATS is read as a block only: gate AF001005!LINK_STATS refused"},
    {.entry = Logged(msg::kBitNumberRange),
     .topic = Topic::kGate,
     .when = "Gate set-up of a bit gate with bit number 16 to 19.",
     .result = "The gate is refused (set-up answers 1).",
     .meaning = "A word has bits 00 to 15.",
     .check = "The last two characters of the gate text.",
     .example = "BRELK> Bitnumber should be in range:00-15 decimal"},

    // ---- requests refused before anything is sent
    {.entry = Logged(msg::kNoSeries),
     .topic = Topic::kRequest,
     .when = "A read or write whose gate text has neither F nor C at position 1: the host changed "
             "the text after set-up, or never set the gate up.",
     .result = "Read and write answer 1; nothing is sent.",
     .meaning = "The host's record of the gate is not one the driver set up.",
     .check = "The gate's configuration in the host; set the gate up again.",
     .example = "BRELK> Gate 1X001005D00100 has no series F or C"},
    {.entry = Logged(msg::kWidthNotServed),
     .topic = Topic::kRequest,
     .when = "A read or write whose gate record carries a width other than 8, 16 or 32: the host "
             "changed the address information the set-up gave it.",
     .result = "Read and write answer 1; nothing is sent.",
     .meaning = "The host's record of the gate is not one the driver set up.",
     .check = "The gate's configuration in the host; set the gate up again; report it to the "
              "host's supplier when it stays.",
     .example = "BRELK> Gate 1F001005D00100 has width 12: only 8, 16 or 32 are served"},
    {.entry = Logged(msg::kBitNumberNotServed),
     .topic = Topic::kRequest,
     .when = "A single read or write of a memory gate the host marks as a bit gate (gate type 6) "
             "whose bit number is outside the word: the gate text names no bit, or the host "
             "changed the address information the set-up gave it.",
     .result = "Read and write answer 1; nothing is sent.",
     .meaning = "A bit gate reads and writes one of the 16 bits of a controller word.",
     .check = "The gate text's bit number (two digits, 00 to 15, behind the address) and the "
              "gate's type in the host.",
     .example = "BRELK> Gate 1F001005D00100 has bit number -1: only 0 to 15 are served"},
    {.entry = Logged(msg::kBitGateWidth),
     .topic = Topic::kRequest,
     .when = "A single write of a memory gate the host marks as a bit gate (gate type 6) on a "
             "byte-wide area or as a 32-bit gate.",
     .result = "Write answers 1; nothing is sent.",
     .meaning = "The bit write reads one 16-bit word, changes the bit and writes the word back; in "
                "a byte or a double word the word's bytes would land where they do not belong.",
     .check = "The gate's memory area and type in the host: bit gates on word areas only.",
     .example =
         "BRELK> Bit gate 1F001005x00100 has width 8: bits are written into 16-bit words only"},
    {.entry = Logged(msg::kLinkStatsNotWritten),
     .topic = Topic::kRequest,
     .when = "A block write to a LINK_STATS gate.",
     .result = "Write answers 1; nothing is sent.",
     .meaning = "The counters are the driver's own, read only; no controller has such a "
                "command.",
     .check = "The host's write: a LINK_STATS gate is only read.",
     .example = "BRELK> LINK_STATS is the driver's own: write to gate AF001005!LINK_STATS "
                "refused"},
    {.entry = Logged(msg::kWriteReadOnly),
     .topic = Topic::kRequest,
     .when = "A write (any gate, command gates and the bit write's read included) to a station "
             "whose node line in the INT file says `readonly`.",
     .result = "Write answers 1; nothing is sent. Reads go on.",
     .meaning = "The plant marked this gateway as not to be written: FINS and C-mode carry no "
                "authentication, so the INT file is the guard.",
     .check = "Whether the write was meant: the host's gate, or the node line's words "
              "(docs/int-file.md).",
     .example = "BRELK> Gateway gateway1 is read-only: write to gate AF001005D00100 refused"},
    {.entry = Logged(msg::kWriteNoControl),
     .topic = Topic::kRequest,
     .when = "A write of RUN, STOP or ERROR_CLEAR to a station whose node line in the INT file "
             "says `nocontrol`.",
     .result = "Write answers 1; nothing is sent. Other writes and all reads go on.",
     .meaning = "The plant keeps the controllers' mode out of the host's hands on this gateway.",
     .check = "Whether the command was meant: the host's gate, or the node line's words "
              "(docs/int-file.md).",
     .example = "BRELK> Gateway gateway1 takes no control commands: gate AF001005!STOP refused"},
    {.entry = Logged(msg::kNoSingleCommandRead),
     .topic = Topic::kRequest,
     .when =
         "A single read of a command gate other than PLC_TIME: RUN, STOP, ERROR_CLEAR, TIME_SYNC "
         "(they are written) or a status gate (PLC_STATUS, PLC_MODE and the other items).",
     .result = "Read answers 1; nothing is sent.",
     .meaning = "The driver reads status only as a PLC_STATUS block.",
     .check = "Read the status as a PLC_STATUS block (element 1 is the mode, see "
              "docs/gate-addresses.md); write RUN, STOP, ERROR_CLEAR, TIME_SYNC.",
     .example = "BRELK> Can not do single read for command gate 1F001005!PLC_MODE"},
    {.entry = Logged(msg::kNoBlockCommandRead),
     .topic = Topic::kRequest,
     .when = "A block read of a command gate other than PLC_STATUS.",
     .result = "Read answers 1; nothing is sent.",
     .meaning = "Only PLC_STATUS is read as a block.",
     .check = "The gate's kind in the host: PLC_TIME is a single string gate.",
     .example = "BRELK> Can not do block read for command gate 1F001005!PLC_TIME"},
    {.entry = Logged(msg::kClockBufferTooShort),
     .topic = Topic::kRequest,
     .when = "A read of PLC_TIME whose host buffer (the gate's length) is below 18 bytes.",
     .result = "Read answers 1; nothing is sent.",
     .meaning = "The clock text YY-MM-DD hh:mm:ss and its end take 18 bytes.",
     .check = "The string gate's length in the host: more than 18.",
     .example = "BRELK> Text buffer of gate 1F001005!PLC_TIME is too short for the clock: 8 bytes"},
    {.entry = Logged(msg::kReadTooLarge),
     .topic = Topic::kRequest,
     .when = "A block read whose answer would not fit one frame: more than 1017 words (FINS) or "
             "1018 (C-mode); 2034 or 2036 on byte-wide areas.",
     .result = "Read answers 1; nothing is sent.",
     .meaning = "The gateway answers at most 2048 bytes at a time.",
     .check = "Split the block into smaller gates.",
     .example = "BRELK> Block size 2000 of gate 1F001005D00100 is too large for one read"},
    {.entry = Logged(msg::kWriteTooLarge),
     .topic = Topic::kRequest,
     .when = "A block write that would not fit one frame: more than 1021 words (FINS) or 1023 "
             "(C-mode); 2042 or 2047 on byte-wide areas.",
     .result = "Write answers 1; nothing is sent.",
     .meaning = "A request carries at most 2050 bytes.",
     .check = "Split the block into smaller gates.",
     .example = "BRELK> Block size 1500 of gate 1F001005D00100 is too large for one write"},
    {.entry = Logged(msg::kCommandNotSupported),
     .topic = Topic::kRequest,
     .when = "A write to a C-series command gate other than RUN, STOP and TIME_SYNC (PLC_TIME or a "
             "status gate).",
     .result = "Write answers 1; nothing is sent (the connection may have been opened).",
     .meaning = "C-mode controllers take only mode changes and the clock.",
     .check =
         "The gate written by the host; C-series gates accept writes to RUN, STOP, TIME_SYNC only.",
     .example = "BRELK> This command(1C002009!PLC_TIME) gate is not supported!"},
    {.entry = Logged(msg::kNoLocalTime),
     .topic = Topic::kRequest,
     .when = "A write to TIME_SYNC when the PC's local time cannot be read.",
     .result = "Write answers 1; nothing is sent.",
     .meaning = "There is no time to send to the controller.",
     .check = "The PC's clock and time-zone settings (TZ of the host process).",
     .example = "BRELK> Local time of the PC is not available"},

    // ---- connection
    {.entry = Logged(msg::kClosingSocket),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "A gateway's connection is closed: before the next request on a gateway whose last "
             "request failed, when bytes were waiting before a request (see \"out of step\"), when "
             "the host stops the driver, and at a repeated cold start.",
     .result = "Nothing by itself.",
     .meaning = "Not an error: the driver recovers by opening a fresh connection. Before every "
                "request it means every request on that gateway fails.",
     .check = "The messages just before it: they say why.",
     .example = "Closing TCP/IP socket."},
    {.entry = Logged(msg::kCannotCreateSocket),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kConnect,
     .when =
         "Opening a connection, when the PC gives no new socket (no descriptors or memory left).",
     .result = "Read answers 2, write 1; nothing is sent. The next request tries again.",
     .meaning = "The PC refused a network connection before anything went out.",
     .check = "The host's limit of open files (ulimit -n) and whether the host leaks them; restart "
              "the host.",
     .example = "Cannot create socket"},
    {.entry = Logged(msg::kNodeNotChecked),
     .topic = Topic::kStart,
     .when = "ColdStart or EndKel could not check a node entry: the kernel refused to copy "
             "memory (qemu-user, seccomp) and no file descriptor was free for the other way.",
     .result = "The entry is left as it is: not closed, not freed, not cleared. A later EndKel "
               "with a descriptor free ends it.",
     .meaning = "Cleared without a check, a node of the driver's would keep its connection open "
                "for good.",
     .check = "The host's limit of open files (ulimit -n) and whether the host leaks them.",
     .example = "BRELK> Node A could not be checked (no descriptor free): left as it is"},
    {.entry = Logged(msg::kSocketCreated),
     .topic = Topic::kConnection,
     .says = Says::kConnecting,
     .when = "A new connection to a gateway starts: the first request on it, or the first after a "
             "failure.",
     .result = "Nothing: the connect follows.",
     .meaning = "Progress.",
     .check = "Many of them mean many reconnects: look at the messages before each.",
     .example = "Socket created sucessfully"},
    {.entry = Logged(msg::kNodeOtherBlock),
     .topic = Topic::kRequest,
     .when = "A request or set-up on a block whose node the driver loaded into another block: "
             "the host moved (realloc) or copied the block after ColdStart. Logged once per "
             "node.",
     .result = "Every request on that node answers 1 (set-up 1); nothing is sent.",
     .meaning = "The driver keeps its state in the block ColdStart had; a moved or copied block "
                "would share one connection between two blocks.",
     .check = "The host: it must keep the block where it was at ColdStart until EndKel, or "
              "cold-start the new one.",
     .example = "BRELK> Node A was loaded into another block: the host moved or copied it after "
                "ColdStart, requests refused"},
    {.entry = Logged(msg::kNodeOtherProcess),
     .topic = Topic::kRequest,
     .when = "A request in a process the host forked after ColdStart, on a node the parent "
             "loaded. Logged once per node.",
     .result = "Every request on that node answers 1 in the child; nothing is sent; the parent "
               "and its connection are untouched. A ColdStart in the child gives it connections "
               "of its own.",
     .meaning = "Parent and child would share one connection and take each other's answers.",
     .check = "The host: cold-start the driver in the child, or use it only in the parent.",
     .example = "BRELK> Node A was loaded by another process: requests refused in this one until "
                "its ColdStart"},
    {.entry = Logged(msg::kDemoted),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "A gateway whose node line says `demote=S` failed a connection, its network question "
             "or an exchange (closed, reset, send failed, out of step). Logged once per "
             "demotion. An answer that did not come from one controller demotes its route "
             "instead.",
     .result = "This request answers as failed requests do (2 reads, 1 writes). For S seconds "
               "every request on the gateway fails at once the same way, sends nothing and "
               "opens no socket; then a connect with the network question is started and looked "
               "at, without waiting, by the next requests. A failed retry doubles the period, up "
               "to 8 S.",
     .meaning = "The gateway is dead or unreachable; the driver keeps it from holding up the "
                "host's scan of the others.",
     .check = "The gateway's power and cable, as for the connect and exchange lines before this "
              "one; LINK_STATS shows the requests refused meanwhile.",
     .example = "BRELK> Gateway gateway1 demoted after a failed connection, requests refused until "
                "14:32:05"},
    {.entry = Logged(msg::kBackOnScan),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "A demoted gateway answered again: the request that found it connected got an "
             "answer.",
     .result = "That request answers as usual; the next ones go to the gateway again.",
     .meaning = "The gateway is back after the seconds shown; the requests the host made "
                "meanwhile were refused, their count is shown.",
     .check = "Nothing, unless it comes and goes: then the link's quality (LINK_STATS).",
     .example = "BRELK> Gateway gateway1 answers again after 42 s out: 840 requests were refused "
                "meanwhile"},
    {.entry = Logged(msg::kRetryFailed),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "A demoted gateway's retry failed: the connect was refused or did not complete, or "
             "the gateway did not answer the network question, within three timeouts.",
     .result = "The gateway stays off scan for twice its last period, up to 8 S; its requests "
               "keep failing at once until the time shown.",
     .meaning = "The gateway is still dead, or hangs with its TCP stack still accepting.",
     .check = "As for the demotion line before it.",
     .example = "BRELK> Gateway gateway1 failed its retry, requests refused until 14:32:25"},
    {.entry = Logged(msg::kRouteDemoted),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when =
         "On a gateway whose node line says `demote=S`, a request to one controller got no "
         "answer in time (a failed exchange), or an answer saying that controller cannot be "
         "reached: the gateway's error byte 01 or 02, FINS main code 01, 02 or 05, a relay error, "
         "an answer from another node (a failed answer). The route is the network and node "
         "shown.",
     .result = "This request answers as failed requests do (2 reads, 1 writes). For S seconds "
               "every request to that network and node through this gateway, both series, fails "
               "at once the same way and sends nothing; requests to the gateway's other "
               "controllers go on. Then one request goes out; a failure doubles the period, up "
               "to 8 S. After no answer, the connection is reopened and asks the network again.",
     .meaning = "The gateway works; the controller behind it is off, unplugged from its network, "
                "or its node number is wrong.",
     .check = "The controller's power, its network cable and node switch; the lines before this "
              "one give the code.",
     .example = "BRELK> Route 1:9 of gateway gateway1 demoted after a failed exchange, requests "
                "refused until 14:32:05"},
    {.entry = Logged(msg::kRouteBackOnScan),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "A demoted route's controller answered again (whatever it answered: a refusal comes "
             "from a live controller).",
     .result = "That request answers as usual; the next ones to the controller go out again.",
     .meaning = "The controller is back after the seconds shown; the requests to it meanwhile were "
                "refused, their count is shown.",
     .check = "Nothing, unless it comes and goes: then the controller's network.",
     .example = "BRELK> Route 1:9 of gateway gateway1 answers again after 42 s out: 84 requests "
                "were refused meanwhile"},
    {.entry = Logged(msg::kRouteRetryFailed),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "The one request that went out after a route's period failed as the demotion did.",
     .result = "The route stays off scan for twice its last period, up to 8 S; its requests keep "
               "failing at once until the time shown. The gateway's other controllers go on.",
     .meaning = "The controller is still unreachable.",
     .check = "As for the route's demotion line.",
     .example = "BRELK> Route 1:9 of gateway gateway1 failed its retry, requests refused until "
                "14:32:25"},
    {.entry = Logged(msg::kRoutesFull),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "A route failed while 32 routes of the same gateway were off scan already. Logged "
             "once, until one of them is back.",
     .result = "The route shown stays on scan: its requests wait their timeouts, as without "
               "`demote`. Every other route is served as before.",
     .meaning = "Many controllers behind one gateway fail at once: more likely their network than "
                "each controller.",
     .check = "The network behind the gateway: its cable, terminators, the link unit.",
     .example = "BRELK> Gateway gateway1 has 32 routes demoted: route 1:40 stays on scan"},
    {.entry = Logged(msg::kNotConnected),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kConnect,
     .when = "The connect did not complete within three timeouts (after Retry:1 to Retry:3), or "
             "the wait failed at once (a negative timeout).",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The gateway did not accept the connection: it is off, unreachable or not at that "
                "address.",
     .check = "Gateway power and link lights, cable and switch, the address on the INT file's node "
              "line (ping it), routes and firewalls between PC and gateway (TCP port 1023).",
     .example = "Socket was not connected!"},
    {.entry = Logged(msg::kNotConnectedCode),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kConnect,
     .when = "The connect failed or was refused; iRC is the system's error number: 111 refused "
             "(something answers at that address but nothing listens on TCP 1023), 113 no route to "
             "host, 101 network unreachable, 110 timed out.",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The gateway could not be reached or turned the connection down.",
     .check = "111: the address is another device, or the gateway is starting or has no connection "
              "free. 101, 113: the PC's network settings and routes, cable and switch, the address "
              "on the node line.",
     .example = "Socket was not connected, iRC=111"},
    {.entry = Logged(msg::kAlreadyConnected),
     .topic = Topic::kConnection,
     .says = Says::kConnected,
     .when = "The connect reported the socket connected already.",
     .result = "Nothing: the driver goes on.",
     .meaning = "Harmless.",
     .check = "Nothing.",
     .example = "Socket was already connected"},
    {.entry = Logged(msg::kConnectTimedOut),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kConnect,
     .when = "The connect ended with the system's own time-out; the next line follows.",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The gateway did not answer the connection request.",
     .check = "As for \"Socket was not connected!\": power, cable, address, firewall.",
     .example = "Socket was not connect due to timeout - "},
    {.entry = Logged(msg::kServerNotReady),
     .topic = Topic::kConnection,
     .says = Says::kNothing,
     .when = "Second line of \"Socket was not connect due to timeout\".",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The gateway is off, starting, or not at that address.",
     .check = "Gateway power and address; cable; firewall.",
     .example = "- Probably Server not ready or not found"},
    {.entry = Logged(msg::kConnected),
     .topic = Topic::kConnection,
     .says = Says::kConnected,
     .when = "The connection to the gateway is made.",
     .result = "Nothing: the network-type question or the request follows.",
     .meaning = "Progress.",
     .check = "Nothing.",
     .example = "socket connected succesfully."},
    {.entry = Logged(msg::kNetworkQuerySendFailed),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kNetwork,
     .when = "Right after connecting, when the network-type question cannot be sent; rc is the "
             "system's error number (32 broken pipe, 104 connection reset: the gateway dropped the "
             "connection).",
     .result = "Read answers 2, write 1; the next request connects and asks again.",
     .meaning = "The gateway dropped the connection as soon as it was made.",
     .check = "Gateway state and its connection limit; another program holding its connections.",
     .example = "BRELK>Send failed in GetnetworkVer, rc=104"},
    {.entry = Logged(msg::kNetworkQueryNoAnswer),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kNetwork,
     .when = "No answer to the network-type question within three timeouts (after Retry:1 to "
             "Retry:3); rc is always 1.",
     .result = "Read answers 2, write 1; the next request connects and asks again.",
     .meaning = "Something at that address accepts TCP port 1023 but does not answer as an AnyNet "
                "gateway.",
     .check = "That the address on the node line is the AnyNet gateway; whether it is starting or "
              "busy; the timeout.",
     .example = "BRELK>ChkSock failed in GetnetworkVer, rc=1"},
    {.entry = Logged(msg::kNetworkQueryRecvFailed),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kNetwork,
     .when = "Receiving the network-type answer failed; rc is the system's error number (104 "
             "connection reset).",
     .result = "Read answers 2, write 1; the next request connects and asks again.",
     .meaning = "The gateway dropped the connection while answering.",
     .check = "Gateway state and restarts; cable.",
     .example = "BRELK>Recv failed in GetnetworkVer, rc=104"},
    {.entry = Logged(msg::kNetworkOfHost),
     .topic = Topic::kConnection,
     .says = Says::kNetworkKnown,
     .when =
         "The gateway answered the network-type question: once per gateway after each cold start.",
     .result = "Nothing: the request goes on.",
     .meaning =
         "The network behind the gateway: a text with SLK is Sysmac Link, with SNT Sysmac Net.",
     .check = "That the gateway is the one you expect on that key.",
     .example = "BRELK>Network of host 127.0.0.2 is SYSMAC SLK"},
    {.entry = Logged(msg::kNetworkOfAnynetUnknown),
     .topic = Topic::kConnection,
     .says = Says::kFails,
     .stage = Stage::kNetwork,
     .when = "The gateway's network-type answer names neither SLK nor SNT (or is empty).",
     .result = "Read answers 2, write 1; the next request connects and asks again.",
     .meaning = "The device does not say which network it serves.",
     .check =
         "The gateway's type and configuration; a capture shows its answer text (docs/wire.md).",
     .example = "BRELK>Network of anynet 127.0.0.2 is unknown!"},
    {.entry = Logged(msg::kStaleBytes),
     .topic = Topic::kConnection,
     .says = Says::kFailsWhere,
     .when =
         "Bytes were waiting on the gateway's connection before a request went out: the gateway "
         "sent an earlier answer twice, or bytes behind it, and they came after that answer had "
         "been taken; or it sent bytes nobody asked for. A late answer to a request that timed out "
         "is never the cause: such a request closes its connection. Told by when the bytes arrived "
         "(Linux), or by a look at the connection before sending (Windows).",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request, "
               "which is in step again.",
     .meaning = "The driver refused to take bytes the gateway sent on its own as this request's "
                "answer: taken, they would have put every later answer one request behind.",
     .check = "The gateway's firmware (answers sent twice, bytes behind its answers or unasked); a "
              "capture shows what came between the answers (docs/wire.md). Raising the timeout "
              "does not help.",
     .example = "BRELK> Bytes from before the request were waiting: stream out of step"},

    // ---- sending, waiting, receiving
    {.entry = Logged(msg::kWaitRetry),
     .topic = Topic::kExchange,
     .says = Says::kWaited,
     .when =
         "A wait passed one full timeout without result: while connecting, while waiting for the "
         "network-type answer, or while waiting for an answer to a request. Counts Retry:1, 2, 3; "
         "after Retry:3 the wait gives up. The text says \"connect\" for every wait.",
     .result = "Nothing by itself. After Retry:3 the request fails: read 2, write 1, and the "
               "connection is opened afresh at the next request.",
     .meaning = "Nothing came back within the timeout.",
     .check = "The line after Retry:3 tells which wait: \"Socket was not connected!\" (gateway "
              "unreachable: power, cable, address, firewall), \"ChkSock failed in GetnetworkVer\" "
              "(the device is not answering as a gateway), or nothing (the controller did not "
              "answer: the network and node numbers in the gate text, the controller's power and "
              "its link to the gateway, a timeout shorter than the network needs).",
     .example = "Trying to connect to socket. Retry:3."},
    {.entry = Logged(msg::kSendFailed),
     .topic = Topic::kExchange,
     .says = Says::kFailsWhere,
     .when = "A request could not be sent; iRC is the system's error number (32 broken pipe, 104 "
             "connection reset: the gateway had closed the connection; 11: no room to send within "
             "three timeouts).",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The connection broke while idle or while sending.",
     .check = "Gateway restarts; gateways and firewalls that drop connections unused for a while.",
     .example = "BRELK> send() failed!, iRC=32"},
    {.entry = Logged(msg::kRecvFailed),
     .topic = Topic::kExchange,
     .says = Says::kFailsWhere,
     .when = "Receiving an answer failed; iRC is the system's error number (104 connection reset, "
             "113 no route to host).",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The connection broke while the driver waited for the answer.",
     .check = "Gateway restarts, cable and switch.",
     .example = "BRELK> recv() failed!, iRC=104"},
    {.entry = Logged(msg::kClosedByGateway),
     .topic = Topic::kExchange,
     .says = Says::kFailsWhere,
     .when = "The gateway closed the connection while the driver waited for an answer (or for the "
             "rest of one).",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The gateway ended the connection instead of answering.",
     .check = "Gateway restarts or power dips, its connection and idle limits, another program "
              "taking its connections; a gateway also closes on frames it cannot read.",
     .example = "BRELK> recv() failed!, connection closed by the gateway"},
    {.entry = Logged(msg::kStoppedShort),
     .topic = Topic::kExchange,
     .says = Says::kFailsWhere,
     .when = "An answer began but did not arrive whole within three timeouts: first number the "
             "bytes received, second the bytes announced (10 when not even the header came whole). "
             "Also for the network-type answer.",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request.",
     .meaning = "The answer stalled on the way.",
     .check = "Network quality between PC and gateway (switch, duplex, wireless links), gateway "
              "load, a timeout too short for large blocks.",
     .example = "BRELK> recv() stopped short: 14 of 2046 bytes"},
    {.entry = Logged(msg::kBytesBeyond),
     .topic = Topic::kExchange,
     .says = Says::kFailsWhere,
     .when = "More bytes arrived than the answer's header announced, together with the answer: the "
             "gateway sent the answer twice, or appended bytes behind it. A late answer to a "
             "request that timed out is never the cause: such a request closes its connection.",
     .result = "Read answers 2, write 1; the connection is opened afresh at the next request, so "
               "the extra bytes cannot be taken for a later answer.",
     .meaning = "The gateway sent more than the answer it was asked for.",
     .check = "The gateway's firmware (duplicate answers, bytes behind its answers); a capture "
              "shows what came (docs/wire.md).",
     .example = "BRELK> recv() got 14 bytes beyond the answer: stream out of step"},

    // ---- answer checks
    {.entry = Logged(msg::kNsbError),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kRoute,
     .when = "The gateway answered with its error byte (NSB) set: it could not deliver the request "
             "to the controller.",
     .result = "Read answers 2, write 1. The connection stays open.",
     .meaning = "The gateway is reachable; the controller behind it is not.",
     .check = "The code (the gateway error bytes, or `brelk explain nsb NN`); the network and node "
              "numbers in the gate text (positions 2-7) against the controller network; the "
              "controller's power and its link unit.",
     .example = "BRELK> Error (1F001005D00100) from Omron NSB: Error code = 0x2",
     .code = {CodeKind::kNsb, 1, 0x00}},
    {.entry = Logged(msg::kWrongNode),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kRoute,
     .when = "The answer names another node than the request went to.",
     .result = "Read and write answer 1. The connection stays open.",
     .meaning = "Another controller answered, or an answer meant for another request arrived.",
     .check = "Two controllers with the same node number on one network; the node number in the "
              "gate text (positions 5-7).",
     .example = "BRELK> Error: Command was sent to node 5, reponse came from 77"},
    {.entry = Logged(msg::kFinsError),
     .topic = Topic::kAnswer,
     .says = Says::kFailsByCode,
     .when = "A FINS answer with an end code other than normal (main code not 0).",
     .result = "Main codes 0x1 to 0x3 (local node, destination node, controller errors): read 2, "
               "write 1. Other main codes and relay errors (main code 0x80 and up): 1. The "
               "connection stays open.",
     .meaning = "The controller, or a unit on the way, refused or could not carry out the command.",
     .check = "The end code (the FINS end codes, or `brelk explain fins MM SS`).",
     .example = "BRELK>Error (FINS commands) (1F001005D09999): main code = 0x11, subcode = 0x3",
     .code = {CodeKind::kFins, 1, 0x00}},
    {.entry = Logged(msg::kRelayError),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kRoute,
     .when = "Right after a FINS error whose main code has bit 7 set (0x80 and up): the request "
             "could not be passed on from one network to the next.",
     .result = "Read and write answer 1. The connection stays open.",
     .meaning =
         "Byte1 is the network number, Byte2 the node number of the unit where relaying stopped.",
     .check = "That unit: its link to the next network, its routing tables, the network number in "
              "the gate text.",
     .example = "BRELK>Relay Error additional information: Byte1=0x2, Byte2=0x9"},
    {.entry = Logged(msg::kWrongEcho),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kController,
     .when = "The answer echoes another command than the one sent (FINS: the two command bytes; "
             "C-mode: the command byte, whose bit 7 is not compared).",
     .result = "Read and write answer 1. The connection stays open.",
     .meaning = "The answer belongs to another request, or the device answers in its own way.",
     .check = "That the node is an Omron controller of the series in the gate text; a capture "
              "shows both frames (docs/wire.md).",
     .example = "Error: Command sent was 0x101 but response is 0xe0e"},
    {.entry = Logged(msg::kCRunMode),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kController,
     .when =
         "A C-mode answer with end code 01 (not executable in RUN mode): a write to memory or to "
         "the clock while the controller runs. A read that gets end code 01 shows the same text.",
     .result = "Read and write answer 1. The connection stays open.",
     .meaning = "C-mode controllers take no writes in RUN mode.",
     .check = "The controller's mode: write in MONITOR or PROGRAM mode, for example by writing 2 "
              "(monitor) to the RUN gate, where the plant allows it.",
     .example = "BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!",
     .code = {CodeKind::kCMode, -1, 0x01}},
    {.entry = Logged(msg::kCError),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kController,
     .when = "A C-mode answer with an end code other than 00 and 01.",
     .result = "Read and write answer 1. The connection stays open.",
     .meaning = "The controller refused the command.",
     .check = "The end code (the C-mode end codes, or `brelk explain c XX`).",
     .example = "BRELK>Error (C commands) (2C002009D00100): code = 0x15",
     .code = {CodeKind::kCMode, 1, 0x00}},
    {.entry = Logged(msg::kResponseTooShort),
     .topic = Topic::kAnswer,
     .says = Says::kFails,
     .stage = Stage::kController,
     .when = "An answer came whole but holds less than the driver must read from it: the end code, "
             "the relay information, or the data (fewer words than asked, a clock answer under 6 "
             "bytes). The number is the whole answer's size when the end code or the relay bytes "
             "are missing, and the data bytes that came when the data is short.",
     .result = "Read answers 2 (1 when the relay information is missing), write 1. A read whose "
               "data is short reopens the connection on the next request; otherwise it stays open.",
     .meaning = "The controller's answer does not fit the command that was sent.",
     .check = "That the controller's model serves this command, area and count; a capture shows "
              "the answer (docs/wire.md).",
     .example = "BRELK> Error (1F001005D00100): response too short, 0 bytes"},
    {.entry = Logged(msg::kAnswerTooLong),
     .topic = Topic::kAnswer,
     .says = Says::kFailsWhere,
     .when = "A memory read's answer came whole and checked good, but holds more data than the "
             "read asked for: an answer to another, larger read (a copy the gateway sent late), or "
             "a gateway that pads its answers.",
     .result = "Read answers 2; the connection is reopened on the next request.",
     .meaning = "The answer cannot be this read's: taking its first words could give another "
                "address's values.",
     .check = "Whether the gateway sends answers twice or pads them: a capture (docs/wire.md) "
              "shows two answers to one request, or an answer longer than the count asked for.",
     .example =
         "BRELK> Error (1F001005D00100): answer carries 4 data bytes, the request asked for 2"},
};

// What a line that matches no message is: not one of this driver's, or one
// cut short or changed on the way.
inline constexpr Message kUnknown = {
    .entry = {.name = "unknown", .text = "", .level = 0},
    .topic = Topic::kStart,
    .when = "A line that no message of the driver matches.",
    .result = "Nothing the reference can tell.",
    .meaning = "Not a line of this driver, or one cut short or changed on the way.",
    .check =
        "Give a whole log line, part of one, or a code (nsb 02, fins 11 03, c 14);\n"
        "every message is listed in docs/messages.md.",
    .example = ""};

// One row of kNsbCodes, kFinsCodes or kCModeCodes: the name, meaning, check and result that
// explain prints for a code an engineer types or a line carries.
struct Code {
  // A lookup must compare the kind together with the value. In kFinsCodes, class 0x01 "local node
  // error" (kFinsMain) and code 0x0001 "service canceled" (kFins) share the value 1, and C-mode
  // 0x01 and NSB 0x01 share it too.
  CodeKind kind;
  // For example, `brelk explain fins 11 03` stands for value 0x1103 ("address range error"), whose
  // class row is value 0x11 ("parameter error"). NSB 0x02 and C-mode 0x15 are the bytes
  // themselves.
  uint16_t value;  // NSB, C-mode: the byte; FINS: main code high, sub code low; FINS class: main
  std::string_view name;
  std::string_view meaning;
  // Some kFins rows give a check of their own, such as 0x1103 (the word address against the memory
  // size) or 0x0204. Others leave it empty, like 0x1106 "program missing", and take class 0x11's
  // check on the gate text.
  std::string_view check;   // empty on a FINS code: its class's applies
  // Every kFins row in kFinsCodes leaves this empty, so a FINS code always answers the host as its
  // class does. For example, every 0x11xx code gives "1." and every 0x01xx code gives "Read 2,
  // write 1.", as kFinsError's result describes by main code.
  std::string_view result;  // empty on a FINS code: its class's applies
};

// Gateway error bytes: any value but 0 fails the request at the gateway.
// The gateway's own values are not public; these are the ones the bundled
// simulator gives, named by what it does.
inline constexpr Code kNsbCodes[] = {
    {CodeKind::kNsb, 0x01, "no controller on that network",
     "The gateway has no way to the network number of the request.",
     "The network number in the gate text (positions 2-4) against the gateway's network.",
     "Read 2, write 1."},
    {CodeKind::kNsb, 0x02, "network known but not the node",
     "The gateway reaches the network but no controller answers at the node number.",
     "The node number in the gate text (positions 5-7); the controller's power, node switch and "
     "link cable.",
     "Read 2, write 1."},
    {CodeKind::kNsb, 0x10, "malformed frame",
     "The gateway could not read the request frame; it closes the connection after answering.",
     "Report it with a capture (docs/wire.md): the driver sent a frame the gateway does not "
     "take.",
     "Read 2, write 1."},
};

// FINS end codes: main code (high byte) and sub code (low byte), from the
// public FINS command references. Bit 7 of the main code marks a relay
// error; bits 6 and 7 of the sub code report a non-fatal or fatal error of
// the controller that answered.
inline constexpr Code kFinsCodes[] = {
    {CodeKind::kFinsMain, 0x00, "normal completion",
     "The command was carried out; the driver reports no main code 00.", "Nothing.", "0."},
    {CodeKind::kFins, 0x0000, "normal completion", "The command was carried out.", "", ""},
    {CodeKind::kFins, 0x0001, "service canceled",
     "The service was canceled; the driver takes the answer as done.", "", ""},

    {CodeKind::kFinsMain, 0x01, "local node error",
     "The network unit that sends the request on (at the gateway's side) could not send it.",
     "The gateway's link unit and its network: cable, terminators, node settings.",
     "Read 2, write 1."},
    {CodeKind::kFins, 0x0101, "local node not in network",
     "The sending unit is not part of the network.", "", ""},
    {CodeKind::kFins, 0x0102, "token timeout", "The sending unit never got the token to send.", "",
     ""},
    {CodeKind::kFins, 0x0103, "retries failed",
     "Sending failed as often as the unit retries; noise or a broken link.", "", ""},
    {CodeKind::kFins, 0x0104, "too many send frames",
     "More frames waiting than the unit can keep; the network is overloaded.",
     "Fewer or larger requests per scan; other traffic on the network.", ""},
    {CodeKind::kFins, 0x0105, "node address range error",
     "The sending unit's node address is set outside its range.", "", ""},
    {CodeKind::kFins, 0x0106, "node address duplication",
     "Two units on the network have the same node address.", "", ""},

    {CodeKind::kFinsMain, 0x02, "destination node error",
     "The request reached the network but not the controller.",
     "The network and node numbers in the gate text; the controller's power, node setting and "
     "link.",
     "Read 2, write 1."},
    {CodeKind::kFins, 0x0201, "destination node not in network",
     "No node with that number is part of the network.", "", ""},
    {CodeKind::kFins, 0x0202, "unit missing", "No unit at the unit address the request names.", "",
     ""},
    {CodeKind::kFins, 0x0203, "third node missing", "The third node named does not exist.", "", ""},
    {CodeKind::kFins, 0x0204, "destination node busy",
     "The controller's network unit is busy with other requests.",
     "Other programs polling the same controller; the scan rate.", ""},
    {CodeKind::kFins, 0x0205, "response timeout",
     "The controller did not answer the network unit in time; noise, or a monitor time too "
     "short.",
     "", ""},

    {CodeKind::kFinsMain, 0x03, "controller error",
     "A unit on the way, or the controller's CPU, has an error.",
     "The error lights of the link units and of the controller; their manuals.",
     "Read 2, write 1."},
    {CodeKind::kFins, 0x0301, "communications controller error",
     "The communications controller of a unit has an error.", "", ""},
    {CodeKind::kFins, 0x0302, "CPU unit error", "The controller's CPU has an error.",
     "The controller's error state (PLC_STATUS block).", ""},
    {CodeKind::kFins, 0x0303, "controller error", "A board on the way did not answer.", "", ""},
    {CodeKind::kFins, 0x0304, "unit number error", "A unit number is set wrongly or twice.",
     "The unit number switches of the link units.", ""},

    {CodeKind::kFinsMain, 0x04, "service unsupported", "The controller does not know the command.",
     "That the controller's model serves the command: the clock (PLC_TIME, TIME_SYNC), status, "
     "RUN and STOP are not served by every model.",
     "1."},
    {CodeKind::kFins, 0x0401, "undefined command", "The command code is not defined there.", "",
     ""},
    {CodeKind::kFins, 0x0402, "not supported by model or version",
     "The command exists but not on this model or version.", "", ""},

    {CodeKind::kFinsMain, 0x05, "routing table error",
     "The request cannot be routed to its network.",
     "The routing tables of the units between gateway and controller; the network number in "
     "the gate text.",
     "1."},
    {CodeKind::kFins, 0x0501, "destination address setting error",
     "The destination is set wrongly in the routing tables.", "", ""},
    {CodeKind::kFins, 0x0502, "no routing tables", "No routing tables are registered.", "", ""},
    {CodeKind::kFins, 0x0503, "routing table error", "The routing tables are wrong.", "", ""},
    {CodeKind::kFins, 0x0504, "too many relays",
     "The request would cross more networks than allowed.", "", ""},

    {CodeKind::kFinsMain, 0x10, "command format error",
     "The controller could not read the command.",
     "Report it with a capture (docs/wire.md): the command the driver sent does not fit this "
     "controller.",
     "1."},
    {CodeKind::kFins, 0x1001, "command too long", "The command is longer than allowed.", "", ""},
    {CodeKind::kFins, 0x1002, "command too short", "The command is shorter than required.", "", ""},
    {CodeKind::kFins, 0x1003, "elements and data do not match",
     "The element count differs from the data sent.", "", ""},
    {CodeKind::kFins, 0x1004, "command format error", "The command's format is wrong.", "", ""},
    {CodeKind::kFins, 0x1005, "header error", "The frame header is wrong.", "", ""},

    {CodeKind::kFinsMain, 0x11, "parameter error",
     "The command's area, address, count or other parameter is wrong for this controller.",
     "The gate text: memory-type letter, address and block size against the controller's "
     "memory.",
     "1."},
    {CodeKind::kFins, 0x1101, "area classification missing",
     "The controller has no memory area with that code.",
     "The memory-type letter (position 8): not every model has EM banks, timers as bytes or "
     "the CV-series areas.",
     ""},
    {CodeKind::kFins, 0x1102, "access size error", "The access size does not fit the area.", "",
     ""},
    {CodeKind::kFins, 0x1103, "address range error", "The start address is outside the area.",
     "The word address (positions 9-13) against the controller's memory size.", ""},
    {CodeKind::kFins, 0x1104, "address range exceeded",
     "Start address plus count runs past the end of the area.",
     "The block size and start address against the area's end.", ""},
    {CodeKind::kFins, 0x1106, "program missing", "The program number does not exist.", "", ""},
    {CodeKind::kFins, 0x1109, "relational error",
     "Parameters that depend on each other do not fit.", "", ""},
    {CodeKind::kFins, 0x110A, "duplicate data access", "The same data is accessed twice.", "", ""},
    {CodeKind::kFins, 0x110B, "response too long",
     "The answer would be longer than the controller sends at a time.",
     "Split the block into smaller gates.", ""},
    {CodeKind::kFins, 0x110C, "parameter error",
     "A parameter is wrong: a mode value RUN does not know, an invalid clock value.",
     "The value written to RUN (2 monitor, 4 run); the PC's clock for TIME_SYNC.", ""},

    {CodeKind::kFinsMain, 0x20, "read not possible",
     "The data exists in principle but cannot be read now.",
     "The controller's protection and its program.", "1."},
    {CodeKind::kFins, 0x2002, "protected", "The program area is protected.", "", ""},
    {CodeKind::kFins, 0x2003, "table missing", "The table asked for is not registered.", "", ""},
    {CodeKind::kFins, 0x2004, "data missing", "The data asked for does not exist.", "", ""},
    {CodeKind::kFins, 0x2005, "program missing", "The program does not exist.", "", ""},
    {CodeKind::kFins, 0x2006, "file missing", "The file does not exist.", "", ""},
    {CodeKind::kFins, 0x2007, "data mismatch", "A verification of the data failed.", "", ""},

    {CodeKind::kFinsMain, 0x21, "write not possible", "The controller refuses to write there.",
     "The area written: read-only areas, protection switches and settings of the controller.",
     "1."},
    {CodeKind::kFins, 0x2101, "read-only", "The area can only be read.", "", ""},
    {CodeKind::kFins, 0x2102, "protected", "Writing is prohibited by the controller's protection.",
     "", ""},
    {CodeKind::kFins, 0x2103, "cannot register", "The data cannot be registered.", "", ""},
    {CodeKind::kFins, 0x2105, "program missing", "The program does not exist.", "", ""},
    {CodeKind::kFins, 0x2106, "file missing", "The file does not exist.", "", ""},
    {CodeKind::kFins, 0x2107, "file name already exists", "A file of that name exists.", "", ""},
    {CodeKind::kFins, 0x2108, "cannot change", "The data cannot be changed.", "", ""},

    {CodeKind::kFinsMain, 0x22, "not executable in the current mode",
     "The controller's operating mode does not allow the command.",
     "The controller's mode (PLC_STATUS block, element 1) and the mode the command needs; "
     "change it with RUN or STOP where the plant allows.",
     "1."},
    {CodeKind::kFins, 0x2201, "not possible during execution",
     "The controller is busy with the same service.", "", ""},
    {CodeKind::kFins, 0x2202, "not possible while running",
     "The command is refused while the controller runs.", "", ""},
    {CodeKind::kFins, 0x2203, "wrong mode: PROGRAM", "The controller is in PROGRAM mode.", "", ""},
    {CodeKind::kFins, 0x2204, "wrong mode: DEBUG", "The controller is in DEBUG mode.", "", ""},
    {CodeKind::kFins, 0x2205, "wrong mode: MONITOR", "The controller is in MONITOR mode.", "", ""},
    {CodeKind::kFins, 0x2206, "wrong mode: RUN", "The controller is in RUN mode.", "", ""},
    {CodeKind::kFins, 0x2207, "specified node not polling node",
     "The node named is not the network's polling node.", "", ""},
    {CodeKind::kFins, 0x2208, "step cannot be executed", "The step cannot be executed.", "", ""},

    {CodeKind::kFinsMain, 0x23, "no such device",
     "The controller lacks the hardware the command needs.", "The controller's configuration.",
     "1."},
    {CodeKind::kFins, 0x2301, "file device missing", "No file memory is mounted.", "", ""},
    {CodeKind::kFins, 0x2302, "memory missing", "The memory asked for is not there.", "", ""},
    {CodeKind::kFins, 0x2303, "clock missing", "The controller has no clock.",
     "Do not use PLC_TIME and TIME_SYNC on this controller.", ""},

    {CodeKind::kFinsMain, 0x24, "cannot start or stop",
     "A table needed to start or stop a service is missing.", "The controller's configuration.",
     "1."},
    {CodeKind::kFins, 0x2401, "table missing", "The table is not registered.", "", ""},

    {CodeKind::kFinsMain, 0x25, "unit error",
     "The controller reports a hardware or configuration error.",
     "The controller's error lights and error log; its manual.", "1."},
    {CodeKind::kFins, 0x2502, "memory error", "Error in the controller's memory.", "", ""},
    {CodeKind::kFins, 0x2503, "I/O setting error",
     "The I/O units do not match the registered I/O table.", "", ""},
    {CodeKind::kFins, 0x2504, "too many I/O points", "More I/O points than allowed.", "", ""},
    {CodeKind::kFins, 0x2505, "CPU bus error", "Error on the CPU bus.", "", ""},
    {CodeKind::kFins, 0x2506, "I/O duplication", "An I/O address is used twice.", "", ""},
    {CodeKind::kFins, 0x2507, "I/O bus error", "Error on the I/O bus.", "", ""},
    {CodeKind::kFins, 0x2509, "SYSMAC BUS/2 error", "Error on SYSMAC BUS/2.", "", ""},
    {CodeKind::kFins, 0x250A, "CPU bus unit error", "A CPU bus unit has an error.", "", ""},
    {CodeKind::kFins, 0x250D, "SYSMAC BUS number duplication", "A SYSMAC BUS number is used twice.",
     "", ""},
    {CodeKind::kFins, 0x250F, "memory status error", "The memory's state is wrong.", "", ""},
    {CodeKind::kFins, 0x2510, "SYSMAC BUS terminator missing",
     "A SYSMAC BUS terminator is missing.", "", ""},

    {CodeKind::kFinsMain, 0x26, "command error",
     "The command cannot be carried out in the controller's present state.",
     "The controller's state and settings; the command's manual.", "1."},
    {CodeKind::kFins, 0x2601, "no protection", "There is no protection to release.", "", ""},
    {CodeKind::kFins, 0x2602, "incorrect password", "The password is wrong.", "", ""},
    {CodeKind::kFins, 0x2604, "protected", "The data is protected.", "", ""},
    {CodeKind::kFins, 0x2605, "service already executing", "The service is running already.", "",
     ""},
    {CodeKind::kFins, 0x2606, "service stopped", "The service is stopped.", "", ""},
    {CodeKind::kFins, 0x2607, "no execution right", "Another node holds the right to execute.", "",
     ""},
    {CodeKind::kFins, 0x2608, "settings not complete", "Settings the command needs are not made.",
     "", ""},
    {CodeKind::kFins, 0x2609, "necessary items not set", "Required items are not set.", "", ""},
    {CodeKind::kFins, 0x260A, "number already defined", "The number is defined already.", "", ""},
    {CodeKind::kFins, 0x260B, "error will not clear",
     "The error stays although it was cleared (ERROR_CLEAR): its cause is still there.",
     "Remove the cause of the controller's error first.", ""},

    {CodeKind::kFinsMain, 0x30, "access right error", "Another device holds the access right.",
     "Other programming or monitoring tools connected to the controller.", "1."},
    {CodeKind::kFins, 0x3001, "no access right", "The access right is held by another device.", "",
     ""},

    {CodeKind::kFinsMain, 0x40, "abort", "The service was aborted.",
     "Repeat the request; look for whatever aborted it.", "1."},
    {CodeKind::kFins, 0x4001, "service aborted", "The service was aborted.", "", ""},
};

// C-mode end codes, from the public C-mode (Host Link) references.
inline constexpr Code kCModeCodes[] = {
    {CodeKind::kCMode, 0x00, "normal completion", "The command was carried out.", "Nothing.", "0."},
    {CodeKind::kCMode, 0x01, "not executable in RUN mode",
     "The command is refused while the controller runs: writes to memory and to the clock.",
     "The controller's mode: write in MONITOR or PROGRAM mode where the plant allows it.", "1."},
    {CodeKind::kCMode, 0x02, "not executable in MONITOR mode",
     "The command is refused in MONITOR mode.", "The controller's mode.", "1."},
    {CodeKind::kCMode, 0x03, "UM write-protected",
     "The controller's user memory is write-protected.", "The controller's write-protect switch.",
     "1."},
    {CodeKind::kCMode, 0x04, "address over", "The address is beyond the area's end.",
     "The word address and block size in the gate against the controller's memory.", "1."},
    {CodeKind::kCMode, 0x0B, "not executable in PROGRAM mode",
     "The command is refused in PROGRAM mode.", "The controller's mode.", "1."},
    {CodeKind::kCMode, 0x13, "FCS error",
     "The check sum of the command was wrong (noise on the way).",
     "Cabling and noise between gateway and controller.", "1."},
    {CodeKind::kCMode, 0x14, "format error", "The command's format is wrong or it is too short.",
     "Report it with a capture (docs/wire.md).", "1."},
    {CodeKind::kCMode, 0x15, "entry number data error",
     "The data is out of range or too long: an area, address, mode or clock value the "
     "controller does not take.",
     "The gate's address and block size; the value written.", "1."},
    {CodeKind::kCMode, 0x16, "command not supported", "The controller does not serve the command.",
     "That the controller's model serves it (the clock and status are not served by every "
     "model).",
     "1."},
    {CodeKind::kCMode, 0x18, "frame length error", "The frame is longer than allowed.",
     "Split the block into smaller gates.", "1."},
    {CodeKind::kCMode, 0x19, "not executable",
     "The command cannot be carried out (items not registered, value out of range).",
     "The gate's command and the controller's settings.", "1."},
    {CodeKind::kCMode, 0x20, "could not create I/O table",
     "The controller's I/O table could not be made.", "The controller's I/O configuration.", "1."},
    {CodeKind::kCMode, 0x21, "not executable due to CPU error",
     "The controller's CPU has an error.", "The controller's error state and lights.", "1."},
    {CodeKind::kCMode, 0x23, "user memory protected", "The controller's user memory is protected.",
     "The controller's protection settings.", "1."},
    {CodeKind::kCMode, 0xA3, "aborted: FCS error in transmit data",
     "A multi-frame transfer was aborted for a check-sum error.", "Cabling and noise.", "1."},
    {CodeKind::kCMode, 0xA4, "aborted: format error in transmit data",
     "A multi-frame transfer was aborted for a format error.", "Report it with a capture.", "1."},
    {CodeKind::kCMode, 0xA5, "aborted: entry number data error in transmit data",
     "A multi-frame transfer was aborted for data out of range.", "The gate's address and size.",
     "1."},
    {CodeKind::kCMode, 0xA8, "aborted: frame length error in transmit data",
     "A multi-frame transfer was aborted for a frame that is too long.",
     "Split the block into smaller gates.", "1."},
};

}  // namespace brelk::reference
