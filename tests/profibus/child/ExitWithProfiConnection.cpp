// A program that ends with a PROFIBUS connection open, the stand-in driver
// prof_dp.so loaded by the library's worker thread. Built twice: bound to
// the communication library by name after dlopen (profibus_exit_dlopen), and
// linked against it (profibus_exit_linked, WUX_EXIT_CHILD_LINKED).
//
//   profibus_exit_* MODE ENDING REPORT_DIR DRIVER_DIR [DRIVER_DIR...]
//
// For each DRIVER_DIR in turn: SetDllPath(DRIVER_DIR), OpenProfiConnection
// (14 expected), then the program opens that folder's prof_dp.so itself (the
// library the worker loaded) and has it write its report to
// REPORT_DIR/report<i>.txt (i from 0) when it goes.
// MODE idle: nothing runs when main ends. MODE reading: a second thread
// reads the slave's data and writes and reads a register in a loop, and main
// ends after a few rounds, while that thread keeps calling. MODE waiting: the
// slave never has data ready; main ends once a second thread's read is
// waiting for it (the read gives up after 10 s).
// ENDING return: main returns 0; exit: main calls exit(0).
//
// An exit handler of the program's own, registered before the driver was
// loaded, runs after the library has closed the driver for the exit: it
// reads the slave's data once more and says "read at exit: <result>".
//
// Other exit statuses: 2 wrong arguments, 3 library not loadable or not
// bindable, 4 an open that did not give 14, 5 the driver's control functions
// not reachable, 6 the exchanges failed before main ended.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/profibus/driver/ProfDpControl.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/Timing.h"

namespace {

constexpr int OpenConnected = 14;
constexpr int ReadyRounds = 3;
constexpr int StartLimitMs = 10000;

// The exports this program calls.
struct Com {
  decltype(&::SetDllPath) SetDllPath = nullptr;
  decltype(&::ConfigureProfibus) ConfigureProfibus = nullptr;
  decltype(&::OpenProfiConnection) OpenProfiConnection = nullptr;
  decltype(&::ReadProfiBusData) ReadProfiBusData = nullptr;
  decltype(&::ReadProfiBusRegister) ReadProfiBusRegister = nullptr;
  decltype(&::WriteProfiBusRegister) WriteProfiBusRegister = nullptr;
};

#ifdef WUX_EXIT_CHILD_LINKED
bool BindCom(Com& com) {
  com = Com{&::SetDllPath,           &::ConfigureProfibus,    &::OpenProfiConnection,
            &::ReadProfiBusData,     &::ReadProfiBusRegister, &::WriteProfiBusRegister};
  return true;
}
#else
template <typename Fn>
bool Bind(void* handle, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

// Loaded for good: the process ends with it loaded.
bool BindCom(Com& com) {
  void* handle = dlopen(WUX_BIN_DIR "/Wux_Com_control.so", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  return Bind(handle, com.SetDllPath, "SetDllPath") && Bind(handle, com.ConfigureProfibus, "ConfigureProfibus") &&
         Bind(handle, com.OpenProfiConnection, "OpenProfiConnection") &&
         Bind(handle, com.ReadProfiBusData, "ReadProfiBusData") &&
         Bind(handle, com.ReadProfiBusRegister, "ReadProfiBusRegister") &&
         Bind(handle, com.WriteProfiBusRegister, "WriteProfiBusRegister");
}
#endif

// Bound once in main; the threads and the exit handler call through it.
Com TheCom;

void Say(const std::string& text) { wuxchild::Say(text, STDERR_FILENO); }

// Trivially destructible: the second thread still uses them while the
// process exits.
std::atomic<int> Rounds{0};
std::atomic<bool> Failed{false};

// Until the first failure, which comes once the library has closed the
// connection for the exit.
void ExchangeLoop() {
  const Com& com = TheCom;
  for (int32_t n = 1;; ++n) {
    TProfiSlaveRecord record{};
    int32_t value = 0;
    if (com.ReadProfiBusData(&record) != 1 || com.WriteProfiBusRegister(5, n) != 1 ||
        com.ReadProfiBusRegister(5, &value) != 1 || value != n) {
      Failed.store(true);
      return;
    }
    Rounds.fetch_add(1);
  }
}

void WaitingRead() {
  TProfiSlaveRecord record{};
  TheCom.ReadProfiBusData(&record);
}

void ReadAtExit() {
  TProfiSlaveRecord record{};
  Say("read at exit: " + std::to_string(TheCom.ReadProfiBusData(&record)));
}

// The driver's count of DPReadSlaveData calls, -1 when it cannot be had.
ProfDpSimGetFn DriverGet = nullptr;
int64_t DriverReads() {
  int64_t reads = -1;
  if (DriverGet == nullptr || DriverGet("DPReadSlaveData", &reads) != 0) return -1;
  return reads;
}
int64_t ReadsBefore = 0;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1];
  const std::string ending = argv[2];
  const std::string reportDir = argv[3];
  if (mode != "idle" && mode != "reading" && mode != "waiting") return 2;
  if (ending != "return" && ending != "exit") return 2;

  if (!BindCom(TheCom)) {
    const char* error = dlerror();
    Say(std::string("cannot bind the library: ") + (error != nullptr ? error : "missing export"));
    return 3;
  }
  const Com& com = TheCom;
  if (std::atexit(ReadAtExit) != 0) return 3;
  ProfDpSimSetFn driverSet = nullptr;
  for (int i = 4; i < argc; ++i) {
    const std::string folder = argv[i];
    if (com.SetDllPath(folder.c_str()) != 1 || com.ConfigureProfibus(3, 7) != 1) return 3;
    const int opened = com.OpenProfiConnection();
    if (opened != OpenConnected) {
      Say("open with " + folder + " gave " + std::to_string(opened));
      return 4;
    }
    // The library the worker has just loaded; this handle is never closed.
    void* driver = dlopen((folder + "/prof_dp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (driver == nullptr) return 5;
    auto report = reinterpret_cast<ProfDpSimUnloadReportFn>(dlsym(driver, "ProfDpSimUnloadReport"));
    driverSet = reinterpret_cast<ProfDpSimSetFn>(dlsym(driver, "ProfDpSimSet"));
    DriverGet = reinterpret_cast<ProfDpSimGetFn>(dlsym(driver, "ProfDpSimGet"));
    if (report == nullptr || driverSet == nullptr || DriverGet == nullptr) return 5;
    const std::string path = reportDir + "/report" + std::to_string(i - 4) + ".txt";
    if (report(path.c_str()) != 0) return 5;
  }

  if (mode == "reading") {
    std::thread(ExchangeLoop).detach();
    if (!wuxtest::WaitFor([] { return Rounds.load() >= ReadyRounds || Failed.load(); }, StartLimitMs) ||
        Failed.load()) {
      Say("the exchanges failed before the end of main");
      return 6;
    }
  } else if (mode == "waiting") {
    if (driverSet("ReadReady", 0) != 0) return 5;
    ReadsBefore = DriverReads();
    std::thread(WaitingRead).detach();
    // The worker polls the slave for the read: it waits.
    if (!wuxtest::WaitFor([] { return DriverReads() >= ReadsBefore + 2; }, StartLimitMs)) {
      Say("the read did not reach the driver");
      return 6;
    }
  }
  if (ending == "exit") std::exit(0);
  return 0;
}
