// Every text the driver logs, by name: the driver logs only these, and the
// field engineer's reference (reference/) explains each by the same name.
// The texts are contract, byte for byte, the historical spellings included:
// hosts and engineers search their logs for them. Each is a printf format;
// the host's log function checks the arguments against it.
#pragma once

#include <string_view>

#include "base/log.h"

namespace brelk::msg {

// ---- start-up
inline constexpr char kVersion[] = "BRELK> version compiled on %s at time %s";
// historical text, spelling kept: "useable"; ends with a line break
inline constexpr char kWinsockNotStarted[] = "Could not find a useable WinSock DLL, rc=%d\n";
// historical text: names 2.0 as it always has; ends with a line break
inline constexpr char kWinsockVersion[] =
    "Could not find the required WinSock DLL ver 2.0 and higher\n";
// historical text, spelling kept: "Sockect", "Micro's"
inline constexpr char kSocketTimeout[] =
    "Timeout used for the TCP/IP Sockect is: %d Sec and %d Micro's";

// ---- INT file
inline constexpr char kIntNameTooLong[] = "Int File name for number %d is too long!";
// historical text, kept: "not found!."
inline constexpr char kIntFileNotFound[] = "Int File not found!. Check again your INT file name!";
inline constexpr char kIntFileFound[] = "%s Int File Found.";
inline constexpr char kIllegalKey[] = "Illegal Key:%c found on Line:%d!";
inline constexpr char kHostNameTooLong[] = "Host name on Line:%d is too long. Check your INT file!";
// historical text, kept: the blank before "!"
inline constexpr char kHostNotFound[] = "Host %s not found on Line:%d. Check your HOSTS file !";
// historical text: says HOSTS for a dotted address too
inline constexpr char kHostFound[] = "Host %s found in HOSTS on Line:%d.";
inline constexpr char kNoMemoryForHost[] = "No memory for host %s on Line:%d!";
inline constexpr char kClockGateNameTooLong[] =
    "Gate name on Line:%d is too long. Check your INT file!";
inline constexpr char kTooManyClockLocations[] =
    "Too many clock locations on Line:%d. Check your INT file!";
inline constexpr char kClockLocation[] = "Gate: %s, Clock location AR %d";
inline constexpr char kIllegalLine[] = "Line:%d has an illegal format. Check your INT file!";
// historical text, spelling kept: "successfuly"
inline constexpr char kLinesRead[] =
    "%d legal lines were read successfuly out of %d lines in INT file.";

// ---- gate set-up
// historical text, kept: no blank after "BRELK>"
inline constexpr char kIllegalChar[] = "BRELK>Parse error: char %c is illegal";
inline constexpr char kGateTooShort[] = "BRELK> Parse error: gate %s is too short";
inline constexpr char kServerNotResolved[] = "Server name could not be resolved!";
inline constexpr char kWrongInternetAddress[] = "Wrong internet address %s";
inline constexpr char kTypeNotFins[] =
    "BRELK> Parse error: memory type %c not allowed for FINS series";
inline constexpr char kTypeNotC[] = "BRELK> Parse error: memory type %c not allowed for C series";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kPlcTimeNotString[] =
    "BRELK>For command gate PLC_TIME use string gate with length > 18";
inline constexpr char kUnknownCommandGate[] = "BRELK> Command gate %s is unknown";
inline constexpr char kCommandGateNotBlock[] = "BRELK> Command gate %s is not allowed as a block";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kStatusBlockSize[] = "BRELK>Block size for block PLC_STATUS should be 4!";
inline constexpr char kLinkStatsBlockSize[] =
    "BRELK> Block size %d for LINK_STATS is more than its %d elements";
inline constexpr char kLinkStatsNoElement[] =
    "BRELK> Block size %d for LINK_STATS: it has no element to read";
inline constexpr char kLinkStatsNotSingle[] =
    "BRELK> LINK_STATS is read as a block only: gate %s refused";
// historical text, kept: "Bitnumber", "range:00-15"
inline constexpr char kBitNumberRange[] = "BRELK> Bitnumber should be in range:00-15 decimal";

// ---- requests refused before anything is sent
inline constexpr char kNoSeries[] = "BRELK> Gate %s has no series F or C";
inline constexpr char kWidthNotServed[] =
    "BRELK> Gate %s has width %d: only 8, 16 or 32 are served";
inline constexpr char kBitNumberNotServed[] =
    "BRELK> Gate %s has bit number %d: only 0 to 15 are served";
inline constexpr char kBitGateWidth[] =
    "BRELK> Bit gate %s has width %d: bits are written into 16-bit words only";
inline constexpr char kNodeOtherBlock[] =
    "BRELK> Node %c was loaded into another block: the host moved or copied it after ColdStart, "
    "requests refused";
inline constexpr char kNodeOtherProcess[] =
    "BRELK> Node %c was loaded by another process: requests refused in this one until its "
    "ColdStart";
inline constexpr char kDemoted[] =
    "BRELK> Gateway %s demoted after a failed %s, requests refused until %s";
inline constexpr char kBackOnScan[] =
    "BRELK> Gateway %s answers again after %d s out: %d requests were refused meanwhile";
inline constexpr char kRetryFailed[] =
    "BRELK> Gateway %s failed its retry, requests refused until %s";
inline constexpr char kRouteDemoted[] =
    "BRELK> Route %d:%d of gateway %s demoted after a failed %s, requests refused until %s";
inline constexpr char kRouteBackOnScan[] =
    "BRELK> Route %d:%d of gateway %s answers again after %d s out: %d requests were refused "
    "meanwhile";
inline constexpr char kRouteRetryFailed[] =
    "BRELK> Route %d:%d of gateway %s failed its retry, requests refused until %s";
inline constexpr char kRoutesFull[] =
    "BRELK> Gateway %s has %d routes demoted: route %d:%d stays on scan";
inline constexpr char kLinkStatsNotWritten[] =
    "BRELK> LINK_STATS is the driver's own: write to gate %s refused";
inline constexpr char kWriteReadOnly[] = "BRELK> Gateway %s is read-only: write to gate %s refused";
inline constexpr char kWriteNoControl[] =
    "BRELK> Gateway %s takes no control commands: gate %s refused";
inline constexpr char kNoSingleCommandRead[] = "BRELK> Can not do single read for command gate %s";
inline constexpr char kNoBlockCommandRead[] = "BRELK> Can not do block read for command gate %s";
inline constexpr char kClockBufferTooShort[] =
    "BRELK> Text buffer of gate %s is too short for the clock: %d bytes";
inline constexpr char kReadTooLarge[] = "BRELK> Block size %d of gate %s is too large for one read";
inline constexpr char kWriteTooLarge[] =
    "BRELK> Block size %d of gate %s is too large for one write";
// historical text, kept: "command(%s) gate"
inline constexpr char kCommandNotSupported[] = "BRELK> This command(%s) gate is not supported!";
inline constexpr char kNoLocalTime[] = "BRELK> Local time of the PC is not available";

// ---- connection
inline constexpr char kNodeNotChecked[] =
    "BRELK> Node %c could not be checked (no descriptor free): left as it is";
inline constexpr char kClosingSocket[] = "Closing TCP/IP socket.";
inline constexpr char kCannotCreateSocket[] = "Cannot create socket";
// historical text, spelling kept: "sucessfully"
inline constexpr char kSocketCreated[] = "Socket created sucessfully";
inline constexpr char kNotConnected[] = "Socket was not connected!";
inline constexpr char kNotConnectedCode[] = "Socket was not connected, iRC=%d";
inline constexpr char kAlreadyConnected[] = "Socket was already connected";
// historical text, kept: "connect due to timeout - ", trailing blank included
inline constexpr char kConnectTimedOut[] = "Socket was not connect due to timeout - ";
// historical text: the second line of kConnectTimedOut
inline constexpr char kServerNotReady[] = "- Probably Server not ready or not found";
// historical text, spelling kept: "succesfully", lower-case first letter
inline constexpr char kConnected[] = "socket connected succesfully.";
// historical text, kept: "GetnetworkVer"
inline constexpr char kNetworkQuerySendFailed[] = "BRELK>Send failed in GetnetworkVer, rc=%d";
// historical text, kept: "GetnetworkVer"; rc is always 1
inline constexpr char kNetworkQueryNoAnswer[] = "BRELK>ChkSock failed in GetnetworkVer, rc=%d";
// historical text, kept: "GetnetworkVer"
inline constexpr char kNetworkQueryRecvFailed[] = "BRELK>Recv failed in GetnetworkVer, rc=%d";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kNetworkOfHost[] = "BRELK>Network of host %s is %s";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kNetworkOfAnynetUnknown[] = "BRELK>Network of anynet %s is unknown!";
inline constexpr char kStaleBytes[] =
    "BRELK> Bytes from before the request were waiting: stream out of step";

// ---- sending, waiting, receiving
// historical text: says "connect" for every wait
inline constexpr char kWaitRetry[] = "Trying to connect to socket. Retry:%d.";
inline constexpr char kSendFailed[] = "BRELK> send() failed!, iRC=%d";
inline constexpr char kRecvFailed[] = "BRELK> recv() failed!, iRC=%d";
inline constexpr char kClosedByGateway[] =
    "BRELK> recv() failed!, connection closed by the gateway";
inline constexpr char kStoppedShort[] = "BRELK> recv() stopped short: %d of %d bytes";
inline constexpr char kBytesBeyond[] =
    "BRELK> recv() got %d bytes beyond the answer: stream out of step";

// ---- answer checks
inline constexpr char kNsbError[] = "BRELK> Error (%s) from Omron NSB: Error code = 0x%x";
// historical text, spelling kept: "reponse"
inline constexpr char kWrongNode[] =
    "BRELK> Error: Command was sent to node %d, reponse came from %d";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kFinsError[] =
    "BRELK>Error (FINS commands) (%s): main code = 0x%x, subcode = 0x%x";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kRelayError[] =
    "BRELK>Relay Error additional information: Byte1=0x%x, Byte2=0x%x";
// historical text, kept: no "BRELK>" in front
inline constexpr char kWrongEcho[] = "Error: Command sent was 0x%x but response is 0x%x";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kCRunMode[] =
    "BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!";
// historical text, kept: no blank after "BRELK>"
inline constexpr char kCError[] = "BRELK>Error (C commands) (%s): code = 0x%x";
inline constexpr char kResponseTooShort[] = "BRELK> Error (%s): response too short, %d bytes";
inline constexpr char kAnswerTooLong[] =
    "BRELK> Error (%s): answer carries %d data bytes, the request asked for %d";

// The catalogue as a table, in the order above, with the level each text is
// logged at: what the reference and its tests walk.
struct Entry {
  std::string_view name;
  std::string_view text;
  int level;
};

#define BRELK_MESSAGE(name, level) \
  Entry {                          \
#name, name, level             \
  }
inline constexpr Entry kCatalogue[] = {
    BRELK_MESSAGE(kVersion, kLogLevelVersion),
    BRELK_MESSAGE(kWinsockNotStarted, kLogLevel),
    BRELK_MESSAGE(kWinsockVersion, kLogLevel),
    BRELK_MESSAGE(kSocketTimeout, kLogLevel),
    BRELK_MESSAGE(kIntNameTooLong, kLogLevel),
    BRELK_MESSAGE(kIntFileNotFound, kLogLevel),
    BRELK_MESSAGE(kIntFileFound, kLogLevel),
    BRELK_MESSAGE(kIllegalKey, kLogLevel),
    BRELK_MESSAGE(kHostNameTooLong, kLogLevel),
    BRELK_MESSAGE(kHostNotFound, kLogLevel),
    BRELK_MESSAGE(kHostFound, kLogLevel),
    BRELK_MESSAGE(kNoMemoryForHost, kLogLevel),
    BRELK_MESSAGE(kClockGateNameTooLong, kLogLevel),
    BRELK_MESSAGE(kTooManyClockLocations, kLogLevel),
    BRELK_MESSAGE(kClockLocation, kLogLevel),
    BRELK_MESSAGE(kIllegalLine, kLogLevel),
    BRELK_MESSAGE(kLinesRead, kLogLevel),
    BRELK_MESSAGE(kIllegalChar, kLogLevel),
    BRELK_MESSAGE(kGateTooShort, kLogLevel),
    BRELK_MESSAGE(kServerNotResolved, kLogLevel),
    BRELK_MESSAGE(kWrongInternetAddress, kLogLevel),
    BRELK_MESSAGE(kTypeNotFins, kLogLevel),
    BRELK_MESSAGE(kTypeNotC, kLogLevel),
    BRELK_MESSAGE(kPlcTimeNotString, kLogLevel),
    BRELK_MESSAGE(kUnknownCommandGate, kLogLevel),
    BRELK_MESSAGE(kCommandGateNotBlock, kLogLevel),
    BRELK_MESSAGE(kStatusBlockSize, kLogLevel),
    BRELK_MESSAGE(kLinkStatsBlockSize, kLogLevel),
    BRELK_MESSAGE(kLinkStatsNoElement, kLogLevel),
    BRELK_MESSAGE(kLinkStatsNotSingle, kLogLevel),
    BRELK_MESSAGE(kBitNumberRange, kLogLevel),
    BRELK_MESSAGE(kNoSeries, kLogLevel),
    BRELK_MESSAGE(kWidthNotServed, kLogLevel),
    BRELK_MESSAGE(kBitNumberNotServed, kLogLevel),
    BRELK_MESSAGE(kBitGateWidth, kLogLevel),
    BRELK_MESSAGE(kNodeOtherBlock, kLogLevel),
    BRELK_MESSAGE(kNodeOtherProcess, kLogLevel),
    BRELK_MESSAGE(kDemoted, kLogLevel),
    BRELK_MESSAGE(kBackOnScan, kLogLevel),
    BRELK_MESSAGE(kRetryFailed, kLogLevel),
    BRELK_MESSAGE(kRouteDemoted, kLogLevel),
    BRELK_MESSAGE(kRouteBackOnScan, kLogLevel),
    BRELK_MESSAGE(kRouteRetryFailed, kLogLevel),
    BRELK_MESSAGE(kRoutesFull, kLogLevel),
    BRELK_MESSAGE(kLinkStatsNotWritten, kLogLevel),
    BRELK_MESSAGE(kWriteReadOnly, kLogLevel),
    BRELK_MESSAGE(kWriteNoControl, kLogLevel),
    BRELK_MESSAGE(kNoSingleCommandRead, kLogLevel),
    BRELK_MESSAGE(kNoBlockCommandRead, kLogLevel),
    BRELK_MESSAGE(kClockBufferTooShort, kLogLevel),
    BRELK_MESSAGE(kReadTooLarge, kLogLevel),
    BRELK_MESSAGE(kWriteTooLarge, kLogLevel),
    BRELK_MESSAGE(kCommandNotSupported, kLogLevel),
    BRELK_MESSAGE(kNoLocalTime, kLogLevel),
    BRELK_MESSAGE(kNodeNotChecked, kLogLevel),
    BRELK_MESSAGE(kClosingSocket, kLogLevel),
    BRELK_MESSAGE(kCannotCreateSocket, kLogLevel),
    BRELK_MESSAGE(kSocketCreated, kLogLevel),
    BRELK_MESSAGE(kNotConnected, kLogLevel),
    BRELK_MESSAGE(kNotConnectedCode, kLogLevel),
    BRELK_MESSAGE(kAlreadyConnected, kLogLevel),
    BRELK_MESSAGE(kConnectTimedOut, kLogLevel),
    BRELK_MESSAGE(kServerNotReady, kLogLevel),
    BRELK_MESSAGE(kConnected, kLogLevel),
    BRELK_MESSAGE(kNetworkQuerySendFailed, kLogLevel),
    BRELK_MESSAGE(kNetworkQueryNoAnswer, kLogLevel),
    BRELK_MESSAGE(kNetworkQueryRecvFailed, kLogLevel),
    BRELK_MESSAGE(kNetworkOfHost, kLogLevel),
    BRELK_MESSAGE(kNetworkOfAnynetUnknown, kLogLevel),
    BRELK_MESSAGE(kStaleBytes, kLogLevel),
    BRELK_MESSAGE(kWaitRetry, kLogLevel),
    BRELK_MESSAGE(kSendFailed, kLogLevel),
    BRELK_MESSAGE(kRecvFailed, kLogLevel),
    BRELK_MESSAGE(kClosedByGateway, kLogLevel),
    BRELK_MESSAGE(kStoppedShort, kLogLevel),
    BRELK_MESSAGE(kBytesBeyond, kLogLevel),
    BRELK_MESSAGE(kNsbError, kLogLevel),
    BRELK_MESSAGE(kWrongNode, kLogLevel),
    BRELK_MESSAGE(kFinsError, kLogLevel),
    BRELK_MESSAGE(kRelayError, kLogLevel),
    BRELK_MESSAGE(kWrongEcho, kLogLevel),
    BRELK_MESSAGE(kCRunMode, kLogLevel),
    BRELK_MESSAGE(kCError, kLogLevel),
    BRELK_MESSAGE(kResponseTooShort, kLogLevel),
    BRELK_MESSAGE(kAnswerTooLong, kLogLevel),
};
#undef BRELK_MESSAGE

}  // namespace brelk::msg
