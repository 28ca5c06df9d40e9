// A program that ends while a Wi-Fi call waits for its turn: the
// communication library loaded with dlopen and bound by name, the module on
// COM<PORT> of WUX_COM_DIR, in pass-through mode so that it answers nothing.
//
//   wifi_exit_during_call PORT ENDING GO
//
// A first thread runs a Wi-Fi scan, which the silent module makes wait out
// its time-outs (some seconds). Main reads one byte from the FIFO GO (the
// test sends it once the scan is under way), starts a second thread whose
// ExitPassThrough queues behind the scan, says "main ends" and returns 0
// (ENDING return) or calls exit(0) (ENDING exit). Both calls finish while the
// process exits.
//
// Other exit statuses: 2 wrong arguments, 3 library not loadable or not
// bindable, 4 no serial link, 5 no go signal.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/support/ChildProgram.h"

namespace {

// Gives the second thread time to reach its call after saying it is on its
// way; the scan lasts far longer.
constexpr int QueueMs = 100;

using wuxchild::AwaitGo;
using wuxchild::Say;

// Trivially destructible: set by the second thread, read by main.
std::atomic<bool> LeaveCalling{false};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int port = std::atoi(argv[1]);
  const std::string ending = argv[2];
  if (ending != "return" && ending != "exit") return 2;

  // Loaded for good: the process ends with it loaded.
  void* com = dlopen(WUX_BIN_DIR "/Wux_Com_control.so", RTLD_NOW | RTLD_LOCAL);
  if (com == nullptr) return 3;
  auto configureSerial = reinterpret_cast<decltype(&::ConfigureSerial)>(dlsym(com, "ConfigureSerial"));
  auto wifiScan = reinterpret_cast<decltype(&::GetWifiScan)>(dlsym(com, "GetWifiScan"));
  auto exitPassThrough = reinterpret_cast<decltype(&::ExitPassThrough)>(dlsym(com, "ExitPassThrough"));
  if (configureSerial == nullptr || wifiScan == nullptr || exitPassThrough == nullptr) return 3;
  if (configureSerial(port, 115200) != 1) return 4;

  std::thread([wifiScan] {
    std::vector<std::string> lines;
    wifiScan(&lines);
  }).detach();
  if (!AwaitGo(argv[3])) return 5;
  std::thread([exitPassThrough] {
    LeaveCalling.store(true);
    exitPassThrough();
  }).detach();
  while (!LeaveCalling.load()) usleep(1000);
  usleep(QueueMs * 1000);

  Say("main ends");
  if (ending == "exit") std::exit(0);
  return 0;
}
