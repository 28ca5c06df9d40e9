// The child program of win32_exit_tests: it unloads the communication
// library (FreeLibrary) in various states, or ends its process while the
// libraries are loaded and in use. The libraries are loaded from the build's
// bin folder with LoadLibraryW, as QvmFileLoader.exe loads them, and bound
// by name.
//
//   win32_exit_child free-idle WAIT_MS|locked
//       loads the library and frees it WAIT_MS later; "locked": loads and
//       frees it holding the loader lock, so that its worker thread, which
//       needs that lock to begin, cannot have begun
//   win32_exit_child free-connected REPORT_DIR DRIVER_DIR...
//       for each folder: SetDllPath, OpenProfiConnection (14 expected); the
//       driver loaded there writes its report to REPORT_DIR\report<i>.txt
//       when it goes; then the library is freed with the connection open
//   win32_exit_child free-after-close DRIVER_DIR ROUNDS at-once|settle
//       ROUNDS times: load the library, open (14 expected), close and free;
//       "settle" first waits until a data call finds the worker idle
//   win32_exit_child slow-open DRIVER_DIR free|return
//       the open gives up (-1 expected) while the driver still loads
//       (PROF_DP_LOAD_DELAY_MS); then the library is freed and main
//       returns, or main returns at once
//   win32_exit_child end return|exitprocess STATUS WHAT [ARGUMENT...]
//       the process ends with STATUS: main returns it, or calls ExitProcess
//       with it, while
//       idle                     the communication library is loaded, idle
//       connected DRIVER_DIR     a PROFIBUS connection is open
//       transfer SETUP PORT GO   both libraries are loaded and the loader
//                                connected to the motor on COM<PORT>; a
//                                second thread transfers SETUP (no flash
//                                save); main ends once the event GO is set
//       in-call PORT GO          a second thread reads a register of the
//                                motor on COM<PORT>, which never answers,
//                                again and again; main ends once GO is set
//       bound FAKE               the loader is bound to the stand-in library
//                                FAKE, whose Configure ends the process
//                                (FAKE_EXIT_IN_CONFIGURE gives the status);
//                                main calls the loader's Configure
//
// Says what it does on standard output, each line flushed at once:
// "free: <ms> ms" for each FreeLibrary of the communication library, then
// "library gone" or "library loaded"; "driver <i> gone|loaded"; "open gave
// <n>"; "transfer running" or "transfer over" when main ends;
// "calling" before the bound library's call and "call returned" should it
// return; with the bound library, an exit handler of the program's own calls
// the loader's Configure(0) again, if the C runtime's exit handlers run,
// and says "again at exit: <n>".
// Right before main ends, win32_exit_probe.dll is told, and its detach, the
// last, says "process end: <ms> ms".
//
// Other exit statuses: 2 wrong arguments, 3 a library not loadable or not
// bindable, 4 an open or a connection that did not give what was expected,
// 5 no go signal within a minute, 6 the call returned.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/profibus/driver/ProfDpControl.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/Text.h"

extern "C" __declspec(dllimport) void ExitProbeMark();

namespace {

constexpr int OpenConnected = 14;
constexpr DWORD GoLimitMs = 60000;

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::wstring BinPath(const wchar_t* name) { return wuxwin::WindowsPath(WUX_BIN_DIR) + L"\\" + name; }

template <typename Fn>
bool Bind(HMODULE module, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  return fn != nullptr;
}

// The communication library's exports this program calls.
struct Com {
  HMODULE Handle = nullptr;
  decltype(&::SetDllPath) SetDllPath = nullptr;
  decltype(&::ConfigureProfibus) ConfigureProfibus = nullptr;
  decltype(&::OpenProfiConnection) OpenProfiConnection = nullptr;
  decltype(&::CloseProfiConnection) CloseProfiConnection = nullptr;
  decltype(&::ReadProfiBusData) ReadProfiBusData = nullptr;
  decltype(&::Configure) Configure = nullptr;
  decltype(&::GetRegister) GetRegister = nullptr;
};

bool LoadCom(Com& com) {
  com.Handle = LoadLibraryW(BinPath(L"Wux_Com_control.dll").c_str());
  return com.Handle != nullptr && Bind(com.Handle, com.SetDllPath, "SetDllPath") &&
         Bind(com.Handle, com.ConfigureProfibus, "ConfigureProfibus") &&
         Bind(com.Handle, com.OpenProfiConnection, "OpenProfiConnection") &&
         Bind(com.Handle, com.CloseProfiConnection, "CloseProfiConnection") &&
         Bind(com.Handle, com.ReadProfiBusData, "ReadProfiBusData") && Bind(com.Handle, com.Configure, "Configure") &&
         Bind(com.Handle, com.GetRegister, "GetRegister");
}

// The library aimed at a driver folder, for slave 7 on COM3.
bool AimAt(const Com& com, const std::string& folder) {
  return com.SetDllPath(folder.c_str()) == 1 && com.ConfigureProfibus(3, 7) == 1;
}

// The loader's exports this program calls.
struct Loader {
  HMODULE Handle = nullptr;
  int(__stdcall* SetComDLL)(void*) = nullptr;
  int(__stdcall* Configure)(int) = nullptr;
  int(__stdcall* TransferFile)(const char*, unsigned char) = nullptr;
};
Loader TheLoader;

bool LoadLoader(Loader& loader) {
  loader.Handle = LoadLibraryW(BinPath(L"Wux_QvmFileloader.dll").c_str());
  return loader.Handle != nullptr && Bind(loader.Handle, loader.SetComDLL, "SetComDLL") &&
         Bind(loader.Handle, loader.Configure, "Configure") && Bind(loader.Handle, loader.TransferFile, "TransferFile");
}

void CallLoaderAgainAtExit() {
  if (TheLoader.Configure != nullptr) Say("again at exit: " + std::to_string(TheLoader.Configure(0)));
}

bool Loaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

void FreeCom(Com& com) {
  const auto start = std::chrono::steady_clock::now();
  FreeLibrary(com.Handle);
  Say("free: " + std::to_string(wuxtest::MsSince(start)) + " ms");
  Say(Loaded(BinPath(L"Wux_Com_control.dll")) ? "library loaded" : "library gone");
}

int FreeIdle(DWORD waitMs) {
  Com com;
  if (!LoadCom(com)) return 3;
  Sleep(waitMs);
  FreeCom(com);
  return 0;
}

// The loader lock through ntdll's own calls (LdrLockLoaderLock and
// LdrUnlockLoaderLock), held over the load and the unload.
int FreeIdleUnderLoaderLock() {
  using Lock = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
  using Unlock = LONG(NTAPI*)(ULONG, ULONG_PTR);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  Lock lock = nullptr;
  Unlock unlock = nullptr;
  if (!Bind(ntdll, lock, "LdrLockLoaderLock") || !Bind(ntdll, unlock, "LdrUnlockLoaderLock")) return 3;
  ULONG_PTR cookie = 0;
  if (lock(0, nullptr, &cookie) != 0) return 3;
  Com com;
  const bool loaded = LoadCom(com);
  if (loaded) FreeCom(com);
  unlock(0, cookie);
  return loaded ? 0 : 3;
}

int FreeConnected(const std::string& reportDir, const std::vector<std::string>& folders) {
  Com com;
  if (!LoadCom(com)) return 3;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!AimAt(com, folders[i])) return 3;
    const int opened = com.OpenProfiConnection();
    if (opened != OpenConnected) {
      Say("open gave " + std::to_string(opened));
      return 4;
    }
    // The driver the worker has just loaded: the same module for the same path.
    const HMODULE driver = LoadLibraryW(wuxwin::Wide(folders[i] + "\\prof_dp.dll").c_str());
    if (driver == nullptr) return 3;
    auto report = reinterpret_cast<ProfDpSimUnloadReportFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(driver, "ProfDpSimUnloadReport")));
    if (report == nullptr) return 3;
    report((reportDir + "\\report" + std::to_string(i) + ".txt").c_str());
    FreeLibrary(driver);  // from here on only the library holds it
  }
  FreeCom(com);
  for (size_t i = 0; i < folders.size(); ++i) {
    const bool loaded = Loaded(wuxwin::Wide(folders[i] + "\\prof_dp.dll"));
    Say("driver " + std::to_string(i) + (loaded ? " loaded" : " gone"));
  }
  return 0;
}

int FreeAfterClose(const std::string& folder, int rounds, bool settle) {
  for (int round = 0; round < rounds; ++round) {
    Com com;
    if (!LoadCom(com) || !AimAt(com, folder)) return 3;
    const int opened = com.OpenProfiConnection();
    if (opened != OpenConnected) {
      Say("open gave " + std::to_string(opened));
      return 4;
    }
    com.CloseProfiConnection();
    if (settle) {
      // Once the worker is idle, a data call is refused at once.
      TProfiSlaveRecord record{};
      const auto start = std::chrono::steady_clock::now();
      while (com.ReadProfiBusData(&record) != -2 && wuxtest::MsSince(start) < 5000) Sleep(5);
    }
    FreeCom(com);
  }
  return 0;
}

int SlowOpen(const std::string& folder, bool free) {
  Com com;
  if (!LoadCom(com) || !AimAt(com, folder)) return 3;
  const int opened = com.OpenProfiConnection();
  Say("open gave " + std::to_string(opened));
  if (opened != -1) return 4;
  if (free) FreeCom(com);
  ExitProbeMark();
  return 0;
}

bool AwaitGo(const std::string& name) {
  const HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, wuxwin::Wide(name).c_str());
  if (go == nullptr) return false;
  const bool set = WaitForSingleObject(go, GoLimitMs) == WAIT_OBJECT_0;
  CloseHandle(go);
  return set;
}

std::atomic<bool> TransferOver{false};

// Sets up what runs when main ends; 0, or the status to end with at once.
int Prepare(const std::string& what, const std::vector<std::string>& args) {
  static Com com;  // the second threads use it after main has ended
  if (what == "idle") return LoadCom(com) ? 0 : 3;
  if (what == "connected" && args.size() == 1) {
    if (!LoadCom(com) || !AimAt(com, args[0])) return 3;
    const int opened = com.OpenProfiConnection();
    Say("open gave " + std::to_string(opened));
    return opened == OpenConnected ? 0 : 4;
  }
  if (what == "transfer" && args.size() == 3) {
    // As QvmFileLoader.exe: the communication library, then the loader.
    if (!LoadCom(com) || !LoadLoader(TheLoader) || TheLoader.SetComDLL(com.Handle) != 0) return 3;
    if (TheLoader.Configure(std::atoi(args[1].c_str())) != 1) return 4;
    const std::string setup = args[0];
    std::thread([setup] {
      const int result = TheLoader.TransferFile(setup.c_str(), 0);
      TransferOver.store(true);
      Say("transfer result " + std::to_string(result));
    }).detach();
    if (!AwaitGo(args[2])) return 5;
    Say(TransferOver.load() ? "transfer over" : "transfer running");
    return 0;
  }
  if (what == "in-call" && args.size() == 2) {
    if (!LoadCom(com) || com.Configure(std::atoi(args[0].c_str()), 1, 1, 5) != 1) return 3;
    std::thread([] {
      for (;;) {
        int32_t value = 0;
        com.GetRegister(1, 40, &value);
      }
    }).detach();
    return AwaitGo(args[1]) ? 0 : 5;
  }
  if (what == "bound" && args.size() == 1) {
    const HMODULE fake = LoadLibraryW(wuxwin::Wide(args[0]).c_str());
    if (fake == nullptr || !LoadLoader(TheLoader) || TheLoader.SetComDLL(fake) != 0) return 3;
    if (std::atexit(CallLoaderAgainAtExit) != 0) return 3;
    Say("calling");
    TheLoader.Configure(1);
    Say("call returned");
    return 6;
  }
  return 2;
}

int End(const std::string& how, UINT status, const std::string& what, const std::vector<std::string>& args) {
  if (how != "return" && how != "exitprocess") return 2;
  const int prepared = Prepare(what, args);
  if (prepared != 0) return prepared;
  Say("ending");
  ExitProbeMark();
  if (how == "exitprocess") ExitProcess(status);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  // A crash ends the program with its code, not with a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return 2;
  const std::string& mode = a[0];
  if (mode == "free-idle" && a.size() == 2) {
    return a[1] == "locked" ? FreeIdleUnderLoaderLock() : FreeIdle(std::strtoul(a[1].c_str(), nullptr, 10));
  }
  if (mode == "free-connected" && a.size() >= 3) {
    return FreeConnected(a[1], std::vector<std::string>(a.begin() + 2, a.end()));
  }
  if (mode == "free-after-close" && a.size() == 4) return FreeAfterClose(a[1], std::atoi(a[2].c_str()), a[3] == "settle");
  if (mode == "slow-open" && a.size() == 3) return SlowOpen(a[1], a[2] == "free");
  if (mode == "end" && a.size() >= 4) {
    return End(a[1], static_cast<UINT>(std::strtoul(a[2].c_str(), nullptr, 10)), a[3],
               std::vector<std::string>(a.begin() + 4, a.end()));
  }
  return 2;
}
