// A program whose process ends on the very thread that is inside a call of
// one of the libraries: a C tool's signal handler that calls exit(), or a
// bound library that calls exit() inside the loader's call. The process must
// end at once with that exit's status: no exit path may wait for the turn
// that its own thread holds.
//
//   exit_inside_call read PORT
//       the communication library alone; main reads a register of the motor
//       on COM<PORT>, which never answers (GetRegister: ten attempts, about
//       2.4 s); 300 ms into that call a signal
//       handler on main's thread calls exit(7)
//   exit_inside_call transfer SETUP.qvm PORT GO
//       both libraries as the console program binds them; main transfers
//       SETUP.qvm into the motor on COM<PORT>; once the test writes a byte
//       into the FIFO GO, the signal handler on main's thread calls exit(7)
//   exit_inside_call bound FAKE_LIBRARY
//       the loader bound to FAKE_LIBRARY, a stand-in for the communication
//       library that calls exit() inside its Configure (FAKE_EXIT_IN_CONFIGURE
//       in the environment gives the status); main calls the loader's
//       Configure
//
// An exit handler, registered before the call, calls the same library again
// from the exiting thread: that call must fail at once rather than wait for
// the turn the cut call holds. It says "again at exit: <result>".
//
// Says "calling" before the call and "call returned" if it ever returns.
// Other exit statuses: 2 wrong arguments, 3 libraries not loadable or not
// bindable, 4 no connection, 5 the call returned.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/Module.h"
#include "platform/Text.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/LoaderLibraries.h"

namespace {

using wuxchild::Say;

constexpr int HandlerStatus = 7;
constexpr int ReadDelayMs = 300;

extern "C" void ExitFromHandler(int) { std::exit(HandlerStatus); }

// The call the exit handler makes again; set before the handler is
// registered.
int (*CallAgain)() = nullptr;
extern "C" void CallAgainAtExit() { Say("again at exit: " + std::to_string(CallAgain())); }

bool RegisterCallAgain(int (*call)()) {
  CallAgain = call;
  return std::atexit(CallAgainAtExit) == 0;
}

// The bound exports the exit handler calls.
int (*ComGetRegister)(int, int, int32_t*) = nullptr;
int (*LoaderConfigure)(int) = nullptr;

// Sends the signal to main's thread, the one inside the call, from a
// thread of its own once `ready` returns.
template <class Ready>
void SignalMainWhen(Ready ready) {
  const pthread_t main = pthread_self();
  std::thread([main, ready] {
    if (ready()) pthread_kill(main, SIGUSR1);
  }).detach();
}

int ReadFromSilentMotor(int port) {
  const std::wstring bin = platform::FileNameToWide(WUX_BIN_DIR);
  const platform::HMODULE com = platform::LoadLibraryW(bin + L"\\Wux_Com_control.dll");
  if (com == nullptr) return 3;
  auto configure = reinterpret_cast<int (*)(int, int, int, int)>(platform::GetProcAddress(com, "Configure"));
  auto read = reinterpret_cast<int (*)(int, int, int32_t*)>(platform::GetProcAddress(com, "GetRegister"));
  if (configure == nullptr || read == nullptr) return 3;
  if (configure(port, 1, 1, 1) != 1) return 4;
  ComGetRegister = read;
  if (!RegisterCallAgain([] {
        int32_t value = 0;
        return ComGetRegister(1, 41, &value);
      })) {
    return 3;
  }
  SignalMainWhen([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ReadDelayMs));
    return true;
  });
  Say("calling");
  int32_t value = 0;
  read(1, 40, &value);
  Say("call returned");
  return 5;
}

int TransferUntilSignalled(const char* setup, int port, const char* go) {
  wuxtest::LoaderLibraries libs;
  try {
    libs = wuxtest::LoadLoaderLibraries();
  } catch (const std::exception&) {
    return 3;
  }
  if (libs.SetComDLL(libs.Com) < 0) return 3;
  if (libs.Configure(port) != 1) return 4;
  LoaderConfigure = libs.Configure;
  if (!RegisterCallAgain([] { return LoaderConfigure(0); })) return 3;
  const std::string fifo = go;
  SignalMainWhen([fifo] { return wuxchild::AwaitGo(fifo.c_str()); });
  Say("calling");
  libs.wTransferFile(platform::FileNameToWide(setup), false, false);
  Say("call returned");
  return 5;
}

int ConfigureThroughBoundLibrary(const char* fake) {
  wuxtest::LoaderLibraries libs;
  try {
    libs = wuxtest::LoadLoaderLibraries();
  } catch (const std::exception&) {
    return 3;
  }
  const platform::HMODULE bound = platform::LoadLibraryW(platform::FileNameToWide(fake));
  if (bound == nullptr || libs.SetComDLL(bound) < 0) return 3;
  LoaderConfigure = libs.Configure;
  if (!RegisterCallAgain([] { return LoaderConfigure(0); })) return 3;
  Say("calling");
  libs.Configure(1);
  Say("call returned");
  return 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  struct sigaction action {};
  action.sa_handler = ExitFromHandler;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGUSR1, &action, nullptr) != 0) return 2;
  const std::string mode = argv[1];
  if (mode == "read") return ReadFromSilentMotor(std::atoi(argv[2]));
  if (mode == "transfer" && argc >= 5) return TransferUntilSignalled(argv[2], std::atoi(argv[3]), argv[4]);
  if (mode == "bound") return ConfigureThroughBoundLibrary(argv[2]);
  return 2;
}
