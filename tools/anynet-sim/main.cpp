// anynet-sim: AnyNet gateways with simulated Omron controllers behind them.
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "anynet_sim/plant.h"
#include "anynet_sim/sim.h"
#include "brelkin/version.h"

namespace {

// The one description of the options and fault kinds: the man page is made
// from it (help2man, tools/anynet-sim/anynet-sim.h2m), so keep its layout of
// "  ITEM  text" lines with continuations at column 25.
constexpr char kUsage[] =
    R"(Usage: anynet-sim [--config FILE] [--gateway ADDRESS [GATEWAY OPTIONS]]... [--pcap FILE] [--quiet]
  or:  anynet-sim --help | --version

Simulates AnyNet TCP/IP gateways and the Omron controllers behind them. Each gateway
answers the network-type query and relays FINS (frame type 0) and C-mode (frame type 1)
frames to its controllers. One line per frame is logged to standard output.

Options:
  --config FILE         read gateways, controllers and faults from FILE (format in
                        the man page anynet-sim(1); example: examples/plant.conf); may
                        be combined with gateways given on the command line
  --gateway ADDRESS     add a gateway on IPv4 ADDRESS (for example 127.0.0.2); the
                        four options below apply to the gateway named last
  --port N              its TCP port (default 1023; 0 = any free port)
  --network NAME        its answer to the network-type query: SLK ("SYSMAC SLK",
                        the default), SNT ("SYSMAC SNT"), none (header only) or
                        text:TEXT (TEXT as it is)
  --controller CTRL     add a controller: NET:NODE[,clock=AR][,clock-offset=S]
                        [,mode=MODE][,echo-bit7]; clock=AR: the first of the three
                        AR words that show the clock (default 18); clock-offset=S:
                        its clock runs S seconds (-86400 to 86400) ahead of this
                        PC's; mode=MODE: program (default), monitor or run;
                        echo-bit7: C-mode answers echo the command with bit 7 set
  --fault FAULT         inject a fault: KIND[,count=N|every][,cmd=CODE][,at=NET:NODE][,...]
                        (kinds below); count=N: for the next N frames (default 1),
                        or every one; cmd=CODE: only frames of this command, 2 hex
                        digits for a C-mode code (0A), 4 for a FINS code (0101), or
                        query for the network-type query (without cmd a fault
                        catches every FINS and C-mode frame but not the query);
                        at=NET:NODE: only frames to that controller (default:
                        every frame through the gateway)
  --pcap FILE           write every connection's TCP traffic (handshake, each frame
                        piece received and sent, close) to FILE as a pcap capture
                        (Ethernet/IPv4/TCP); no capture rights needed
  --quiet               no per-frame log lines
  -h, --help            this text
  --version             the version and the build (32/64-bit)

Fault kinds and their parameters (hex: codes; decimal: everything else):
  no-answer             swallow the request
  delay,ms=N            answer N ms late
  close                 close the connection instead
  pieces[,size=N][,pause=MS]
                        answer N bytes at a time (1), MS apart (50)
  nsb[,code=HH]         gateway error byte HH (01)
  wrong-node,node=N     answer in the name of node N
  fins-end,main=HH[,sub=HH][,relay=HHHH]
                        FINS end code (sub 01); relay bytes follow when main has
                        bit 7 set
  c-end,code=HH         C-mode end code HH
  wrong-echo,echo=HHHH  echo another command code
  truncate,len=N        send only the first N bytes
  garbage,len=N         send N random bytes instead
  duplicate[,ms=N]      send the answer twice; with ms the copy is a send of its
                        own, N ms later
  trailing,len=N        send N random bytes behind the answer
  refuse[,count=N|every]
                        accept new connections and close them at once
  stop-listening[,ms=N]
                        close the listening socket, for N ms (default: until the
                        program ends)
  black-hole[,ms=N][,after=MS]
                        as with the cable pulled: connects go unanswered (they time
                        out), open connections get nothing, not even a close; from
                        MS ms on (0), for N ms (default: until the program ends)
  frozen[,ms=N][,after=MS]
                        as a hung gateway: connects complete, but nothing is read,
                        answered or closed on any connection; MS and N as for
                        black-hole
  query-nul[,tail=HEX]  the network-type answer only (no cmd, no at): the text, a
                        NUL, then the bytes HEX (2020 = two blanks); the length
                        field counts them all
  query-length,len=N    the network-type answer only (no cmd, no at): length field
                        N whatever the text

Ports below 1024 need root or CAP_NET_BIND_SERVICE; without them run it in a network
namespace of its own, whose loopback has them free, for example
  unshare -rn sh -c 'ip link set lo up; anynet-sim --gateway 127.0.0.2 --controller 1:5'
Stops cleanly on SIGINT or SIGTERM.
)";

// Good enough for the hint line, which itself sits inside single quotes.
std::string ShellQuote(const std::string& s) {
  // Any character outside this set, a blank for instance, makes the whole word double-quoted.
  if (s.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:,=/-") ==
      std::string::npos) {
    return s;
  }
  return "\"" + s + "\"";
}

// Prefixes each line with the local time as HH:MM:SS.mmm, the milliseconds being tv_usec / 1000 (0
// to 999).
void LogLine(const std::string& line) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  localtime_r(&tv.tv_sec, &local);
  std::printf("%02d:%02d:%02d.%03ld %s\n", local.tm_hour, local.tm_min, local.tm_sec,
              static_cast<long>(tv.tv_usec / 1000), line.c_str());
  // Flushed per line, so the log shows up at once when standard output is a pipe or a file.
  std::fflush(stdout);
}

// A file that cannot be opened becomes a ConfigError, which main reports with exit code 2.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw anynet_sim::ConfigError("cannot read config file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Exits 0 after --help, --version or a stop signal, 2 on a configuration error and 1 when the
// simulator cannot start.
int main(int argc, char** argv) {
  using anynet_sim::ConfigError;
  anynet_sim::Plant plant;
  bool quiet = false;
  std::optional<std::string> pcapPath;
  // Grows with every argument and every value that need() takes, so the EACCES hint can repeat the
  // whole command line.
  std::string rerun = ShellQuote(argv[0]);  // this command line, for the permission hint
  try {
    for (int i = 1; i < argc; ++i) {
      rerun += " " + ShellQuote(argv[i]);
      std::string option = argv[i];
      std::optional<std::string> value;
      // "--port=1024" becomes option "--port" with value "1024"; only arguments starting with "--"
      // are split, at their first '='.
      if (const size_t eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
        value = option.substr(eq + 1);
        option.resize(eq);
      }
      // Uses the inline value if there is one, otherwise takes the next argument and skips it in
      // the loop.
      auto need = [&]() -> std::string {
        if (value) return *value;
        if (i + 1 >= argc) throw ConfigError(option + " needs a value");
        rerun += " " + ShellQuote(argv[i + 1]);
        return argv[++i];
      };
      // Gateway options always apply to the last gateway added, which may also be the last one
      // read from a --config file.
      auto current = [&]() -> anynet_sim::PlantGateway& {
        if (plant.gateways.empty()) throw ConfigError(option + " needs a --gateway before it");
        return plant.gateways.back();
      };
      if (option == "-h" || option == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (option == "--version" && !value) {
        std::printf("anynet-sim %s (%zu-bit)\n", BRELKIN_VERSION, sizeof(void*) * 8);
        return 0;
      } else if (option == "--quiet" && !value) {
        quiet = true;
      } else if (option == "--pcap") {
        pcapPath = need();
      } else if (option == "--config") {
        const std::string path = need();
        try {
          // The file is parsed on its own and its gateways are appended, so config files and
          // --gateway options mix in command-line order; errors gain the file's path as prefix.
          anynet_sim::Plant more = anynet_sim::ParsePlant(ReadFile(path));
          for (auto& g : more.gateways) plant.gateways.push_back(std::move(g));
        } catch (const ConfigError& e) {
          throw ConfigError(path + ": " + e.what());
        }
      } else if (option == "--gateway") {
        plant.gateways.push_back({});
        plant.gateways.back().config.address = need();
      } else if (option == "--port") {
        const std::string v = need();
        current().config.port = anynet_sim::ParsePort(v);
      } else if (option == "--network") {
        const std::string v = need();
        current().config.networkText = anynet_sim::ParseNetworkText(v);
      } else if (option == "--controller") {
        const std::string v = need();
        current().config.controllers.push_back(
            anynet_sim::ParseController(anynet_sim::SplitWords(v)));
      } else if (option == "--fault") {
        const std::string v = need();
        current().faults.push_back(anynet_sim::ParseFault(anynet_sim::SplitWords(v)));
      } else {
        throw ConfigError("unknown option '" + std::string(argv[i]) + "' (see --help)");
      }
    }
    // Runs once after all options, on the whole plant; its ConfigError also leads to exit code 2.
    anynet_sim::CheckPlant(plant);
  } catch (const ConfigError& e) {
    std::fprintf(stderr, "anynet-sim: %s\n", e.what());
    return 2;
  }

  // Signals are taken by sigwait() below; the simulator thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Without this, SIGINT or SIGTERM would end the process by default action and sim.stop() would
  // never run.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Under --quiet the simulator gets an empty function, while the listening and stopping lines
  // below still go through LogLine.
  anynet_sim::Simulator sim(quiet ? std::function<void(const std::string&)>() : LogLine);
  try {
    // The capture is opened before any gateway starts listening.
    if (pcapPath) sim.startCapture(*pcapPath);
    for (anynet_sim::Gateway* gw : anynet_sim::ApplyPlant(sim, plant)) {
      LogLine(gw->address() + ":" + std::to_string(gw->port()) + " listening");
    }
  } catch (const anynet_sim::BindError& e) {
    // EACCES comes with a hint that repeats this command line inside unshare; EADDRNOTAVAIL with
    // one to pick an address of this machine.
    if (e.error() == EACCES) {
      std::fprintf(stderr,
                   "anynet-sim: %s: ports below 1024 need root or CAP_NET_BIND_SERVICE; run it as "
                   "root or as: unshare -rn sh -c 'ip link set lo up; exec %s'\n",
                   e.what(), rerun.c_str());
    } else if (e.error() == EADDRNOTAVAIL) {
      std::fprintf(stderr, "anynet-sim: %s: use an address of this machine, such as 127.0.0.2\n",
                   e.what());
    } else {
      std::fprintf(stderr, "anynet-sim: %s\n", e.what());
    }
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "anynet-sim: %s\n", e.what());
    return 1;
  }

  int signal = 0;
  // Waits until SIGINT or SIGTERM arrives; only these two are in the set, so the name logged below
  // is one of them.
  sigwait(&stopSignals, &signal);
  LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  // The simulator is stopped before main returns 0.
  sim.stop();
  return 0;
}
