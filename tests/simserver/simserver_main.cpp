// wux_simserver: simulated motors for test programs that drive them from
// elsewhere, the Windows test programs under Wine above all. The protocol is
// in ControlProtocol.h.
//
//   wux_simserver [--com-dir DIR] [--listen ADDRESS]
//
// --com-dir: the folder for the motors' COM links (com<N>), for Wine the
//   prefix's dosdevices folder. Without it, pseudo-terminal endpoints are
//   refused.
// --listen: an address on 127.0.0.0/8 to listen on. Without it the server
//   claims a network 127.<n>.0.0/16 of its own (see NetClaim.h) and listens
//   on 127.<n>.0.1; the test program takes its addresses from that network.
//
// The port is the system's choice. Once it listens, the server prints
// "ready ADDRESS:PORT" and runs until SIGTERM or SIGINT, or until the process
// that started it ends. A bad argument ends it with its usage and status 2,
// a failure to listen with status 1.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/simserver/NetClaim.h"
#include "tests/simserver/SimServer.h"

namespace {

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "wux_simserver: " << why << "\nusage: wux_simserver [--com-dir DIR] [--listen ADDRESS]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  // The server lives no longer than what started it (the runner of a test).
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 1;

  std::string comDir;
  std::string address;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--com-dir" || args[i] == "--listen") && i + 1 < args.size()) {
      (args[i] == "--com-dir" ? comDir : address) = args[i + 1];
      ++i;
    } else {
      Usage("unknown or incomplete argument " + args[i]);
    }
  }

  // Signals are taken by sigwait on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<wuxsim::NetClaim> claim;
  std::unique_ptr<wuxsim::SimServer> server;
  try {
    if (address.empty()) {
      claim = std::make_unique<wuxsim::NetClaim>();
      address = "127." + std::to_string(claim->Net()) + ".0.1";
    }
    server = std::make_unique<wuxsim::SimServer>(address, comDir);
  } catch (const std::exception& e) {
    std::cerr << "wux_simserver: " << e.what() << "\n";
    return 1;
  }
  std::cout << "ready " << server->Endpoint() << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  server->Stop();
  return 0;
}
