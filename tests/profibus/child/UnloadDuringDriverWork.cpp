// A program that unloads the communication library, or ends, while the
// library's worker thread may still be inside the PROFIBUS driver: right
// after CloseProfiConnection (the worker's DPExit to come), after an open
// that timed out on a driver that loads slowly, and with main returning
// while another thread's first open still loads the driver. The driver's
// folder (SetDllPath) selects the stand-in's build; PROF_DP_REPORT and
// PROF_DP_LOAD_DELAY_MS in the environment reach the stand-in.
//
//   profibus_unload close FOLDER ROUNDS at-once|settle
//       ROUNDS times: load the library, open (14 expected), close and
//       unload; "settle" first makes one more call once the worker is idle.
//       Says "unload <round>: <ms> ms" and whether the library was then
//       still mapped ("mapped" or "gone").
//   profibus_unload slow-open FOLDER unload|return
//       the open gives up (-1 expected) while the driver still loads; then
//       unload ("unload 0: <ms> ms") and return from main, or return from
//       main at once
//   profibus_unload main-returns FOLDER
//       a second thread opens; main returns 300 ms later, while the driver
//       still loads
//
// Other exit statuses: 2 wrong arguments, 3 library not loadable or not
// bindable, 4 an open that did not give what was expected.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "comlib/Wux_Com_control.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/Timing.h"

namespace {

constexpr int OpenConnected = 14;
constexpr int MainReturnsAfterMs = 300;

void Say(const std::string& text) { wuxchild::Say(text); }

struct Com {
  void* Handle = nullptr;
  decltype(&::SetDllPath) SetDllPath = nullptr;
  decltype(&::ConfigureProfibus) ConfigureProfibus = nullptr;
  decltype(&::OpenProfiConnection) OpenProfiConnection = nullptr;
  decltype(&::CloseProfiConnection) CloseProfiConnection = nullptr;
  decltype(&::ReadProfiBusData) ReadProfiBusData = nullptr;
};

template <typename Fn>
bool Bind(void* handle, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

// Loads the library and aims it at the driver's folder; false on failure.
bool Load(Com& com, const std::string& folder) {
  com.Handle = dlopen(WUX_BIN_DIR "/Wux_Com_control.so", RTLD_NOW | RTLD_LOCAL);
  if (com.Handle == nullptr) return false;
  return Bind(com.Handle, com.SetDllPath, "SetDllPath") && Bind(com.Handle, com.ConfigureProfibus, "ConfigureProfibus") &&
         Bind(com.Handle, com.OpenProfiConnection, "OpenProfiConnection") &&
         Bind(com.Handle, com.CloseProfiConnection, "CloseProfiConnection") &&
         Bind(com.Handle, com.ReadProfiBusData, "ReadProfiBusData") && com.SetDllPath(folder.c_str()) == 1 &&
         com.ConfigureProfibus(3, 7) == 1;
}

bool Mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("Wux_Com_control.so") != std::string::npos) return true;
  }
  return false;
}

int64_t UnloadMs(Com& com) {
  return wuxtest::ElapsedMs([&] { dlclose(com.Handle); });
}

int CloseAndUnload(const std::string& folder, int rounds, bool settle) {
  for (int round = 0; round < rounds; ++round) {
    Com com;
    if (!Load(com, folder)) return 3;
    const int opened = com.OpenProfiConnection();
    if (opened != OpenConnected) {
      Say("open gave " + std::to_string(opened));
      return 4;
    }
    com.CloseProfiConnection();
    if (settle) {
      // Once the worker is idle again, a data call is refused at once.
      TProfiSlaveRecord record{};
      wuxtest::WaitFor([&] { return com.ReadProfiBusData(&record) == -2; }, 5000);
    }
    Say("unload " + std::to_string(round) + ": " + std::to_string(UnloadMs(com)) + " ms");
    Say(Mapped() ? "mapped" : "gone");
  }
  return 0;
}

int SlowOpen(const std::string& folder, bool unload) {
  Com com;
  if (!Load(com, folder)) return 3;
  const int opened = com.OpenProfiConnection();
  Say("open gave " + std::to_string(opened));
  if (opened != -1) return 4;
  if (unload) Say("unload 0: " + std::to_string(UnloadMs(com)) + " ms");
  return 0;
}

int MainReturnsWhileLoading(const std::string& folder) {
  static Com com;  // the second thread uses it after main returned
  if (!Load(com, folder)) return 3;
  std::thread([] { Say("open gave " + std::to_string(com.OpenProfiConnection())); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(MainReturnsAfterMs));
  Say("main returns");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  if (mode == "close" && argc >= 5) {
    return CloseAndUnload(folder, std::atoi(argv[3]), std::string(argv[4]) == "settle");
  }
  if (mode == "slow-open" && argc >= 4) return SlowOpen(folder, std::string(argv[3]) == "unload");
  if (mode == "main-returns") return MainReturnsWhileLoading(folder);
  return 2;
}
