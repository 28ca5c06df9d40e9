// Test stand-in for the PROFIBUS DP master driver prof_dp.dll: the eight
// entry points the communication library binds, one simulated slave and the
// control functions of ProfDpControl.h. It notifies the caller's thread the
// way the real driver does, by posting a thread message (through its own
// copy of the platform's thread-message queue).
//
// Built in the ways other drivers are written, one way per build:
// - by default its state is a static object, built when the library loads;
// - PROF_DP_STATE_IN_INIT: the state is a C++ singleton (a function-local
//   static) that the first call, DPInit, builds;
// - PROF_DP_HELPER_LIBRARY: DPInit loads a library of its own
//   (prof_dp_helper beside the driver) and DPExit frees it, so that both
//   take the dynamic loader's lock.
// With PROF_DP_LOAD_DELAY_MS in the environment, building the state takes
// that long (a slow constructor). PROF_DP_REPORT names the report file that
// ProfDpSimUnloadReport can also set. A call that comes after the state was
// torn down is a fault of the driver's user: it is refused and written
// into the report as "called after teardown: <entry point>".
//
// Built for Linux (prof_dp.so) and for 32-bit Windows (prof_dp.dll, its
// entry points __stdcall and exported undecorated). On Windows it behaves as
// a DLL must there: DPExit may come inside the communication library's
// unload, under the loader lock, which a thread needs to end, so the
// communication thread is waited for only until it has left its loop; and
// when the process ends, its other threads have been killed wherever they
// were, so the teardown touches no lock or thread object then (see
// ProcessEnding).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "comlib/ProfiSlaveRecord.h"
#include "platform/Module.h"
#include "platform/Stdcall.h"
#include "platform/ThreadMessages.h"
#include "tests/profibus/driver/ProfDpControl.h"

#if defined(_WIN32)
#include <windows.h>
#define PROF_DP_EXPORT extern "C" __declspec(dllexport)
#else
#define PROF_DP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr uint8_t HandshakeRequest = 0xF0;

struct Settings {
  std::map<std::string, int64_t> values{
      {"InitResult", 0},        {"SetUserMsgResult", 0},  {"EnableCommThreadResult", 0},
      {"OpenSlaveResult", 20},  {"ReadResult", 0},        {"WriteResult", 0},
      {"OpenNotice", 1},        {"OpenNoticeMessage", 0}, {"OpenNoticeDelayMs", 20},
      {"StatusCode", 0},        {"ReadReady", 1},         {"WriteAcknowledge", 1},
  };
  int64_t operator[](const char* name) const { return values.at(name); }
};

// Trivially destructible: they outlive the state.
std::atomic<bool> TornDown{false};
char ReportPath[4096] = {};

#if defined(_WIN32)
// Set by the process detach that comes while the process ends (DllMain
// with a non-null reserved pointer), which runs before this DLL's static
// destructors.
std::atomic<bool> ProcessEndingFlag{false};
bool ProcessEnding() { return ProcessEndingFlag.load(); }
#else
bool ProcessEnding() { return false; }
#endif

void SetReportPath(const char* path) {
  std::snprintf(ReportPath, sizeof ReportPath, "%s", path != nullptr ? path : "");
}

void ReportLateCall(const char* entry) {
  if (ReportPath[0] == '\0') return;
  if (FILE* f = std::fopen(ReportPath, "ab")) {
    std::fprintf(f, "called after teardown: %s\n", entry);
    std::fclose(f);
  }
}

#ifdef PROF_DP_HELPER_LIBRARY
// The helper library beside the driver's own file.
std::wstring HelperPath() {
  static const int marker = 0;
  const std::wstring own = platform::GetModuleFileNameW(platform::ModuleOfAddress(&marker));
  return platform::ExtractFileDir(own) + L"\\prof_dp_helper.dll";
}
#endif

class SimDriver {
 public:
  SimDriver() {
    if (const char* report = std::getenv("PROF_DP_REPORT"); report != nullptr && ReportPath[0] == '\0') {
      SetReportPath(report);
    }
    if (const char* delay = std::getenv("PROF_DP_LOAD_DELAY_MS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(delay)));
    }
  }

  // The teardown when the library is unloaded (or, on Linux, the process
  // exits): stops the communication thread and writes the report.
  void TearDown() {
    const bool running = StopCommThread();
    std::lock_guard<std::mutex> lock(mutex_);
    WriteReport(running, false);
  }

  // The teardown while a Windows process ends: the communication thread was
  // killed wherever it was, and any thread may have died holding mutex_, so
  // only the counters that need no lock are read. CommThreadRunning says
  // whether the thread had been started and never stopped (by DPExit).
  void ReportAtProcessEnd() { WriteReport(commRunning_.load(), true); }

  // ---- entry points ----
  int32_t Init(int32_t board, const char* portName) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPInit");
    inits_.fetch_add(1);
    observed_["InitBoard"] = board;
    portName_ = portName != nullptr ? portName : "";
#ifdef PROF_DP_HELPER_LIBRARY
    if (helper_ == nullptr) helper_ = platform::LoadLibraryW(HelperPath());
    if (helper_ == nullptr) return -1;
#endif
    return static_cast<int32_t>(settings_["InitResult"]);
  }

  int32_t Exit() {
    platform::HMODULE helper = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Count("DPExit");
      exits_.fetch_add(1);
      std::swap(helper, helper_);
    }
    StopCommThread();
    if (helper != nullptr) platform::FreeLibrary(helper);
    return 0;
  }

  int32_t SetUserMsg(int32_t board, platform::TThreadId threadId, uint32_t message, int32_t mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPSetUserMsg");
    observed_["UserBoard"] = board;
    observed_["UserThreadId"] = static_cast<int64_t>(threadId);
    observed_["UserMessage"] = message;
    observed_["UserMask"] = mask;
    userThread_ = threadId;
    userMessage_ = message;
    return static_cast<int32_t>(settings_["SetUserMsgResult"]);
  }

  int32_t EnableCommThread(int32_t enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPEnableCommThread");
    observed_["CommEnable"] = enable;
    const auto result = static_cast<int32_t>(settings_["EnableCommThreadResult"]);
    if (result == 0 && enable != 0 && !comm_.joinable()) {
      stop_ = false;
      commLeft_.store(false);
      comm_ = std::thread([this] {
        CommLoop();
        commLeft_.store(true);
#if defined(_WIN32)
        // Never back into this DLL's code, which may be unloaded as soon as
        // commLeft_ is seen (see StopCommThread).
        ::ExitThread(0);
#endif
      });
      commRunning_.store(true);
    }
    return result;
  }

  int32_t OpenSlave(uint8_t slave, TProfiSlaveRecord* record, int32_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPOpenSlave");
    observed_["OpenSlave"] = slave;
    observed_["OpenMode"] = mode;
    openRecord_ = *record;
    haveOpenRecord_ = true;
    const auto result = static_cast<int32_t>(settings_["OpenSlaveResult"]);
    if ((result & 0xFFFF) == 20 && settings_["OpenNotice"] != 0) {
      const auto other = static_cast<uint32_t>(settings_["OpenNoticeMessage"]);
      noticeDue_ = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(settings_["OpenNoticeDelayMs"]);
      noticeMessage_ = other != 0 ? other : userMessage_;
      noticeWParam_ = other != 0 ? 0 : 1;
      noticePending_ = true;
      wake_.notify_all();
    }
    return result;
  }

  int32_t GetAsyncResult(TProfiAsyncResult* result) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPGetAsyncResult");
    std::memset(result->Bytes, 0, sizeof result->Bytes);  // kind 0, status 0
    if (!asyncResultReady_) return 1;
    asyncResultReady_ = false;
    return 0;
  }

  int32_t ReadSlaveData(uint8_t slave, TProfiSlaveRecord* record, int32_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPReadSlaveData");
    observed_["ReadSlave"] = slave;
    observed_["ReadMode"] = mode;
    const auto result = static_cast<int32_t>(settings_["ReadResult"]);
    if ((result & 0xFFFF) != 0) return result;
    input_[7] = StatusByte();
    record->Bytes[ProfiRecord::InputLength] = inputLength_;
    std::memcpy(record->Bytes + ProfiRecord::InputData, input_, inputLength_);
    return result;
  }

  int32_t WriteSlaveData(uint8_t slave, TProfiSlaveRecord* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    Count("DPWriteSlaveData");
    observed_["WriteSlave"] = slave;
    lastOutput_ = *record;
    haveLastOutput_ = true;
    const uint8_t* out = record->Bytes + ProfiRecord::OutputData;
    handshake_ = record->Bytes[ProfiRecord::Handshake];
    if (handshake_ == HandshakeRequest) {
      lastCommand_ = *record;
      haveLastCommand_ = true;
      RunCommand(out);
    }
    return static_cast<int32_t>(settings_["WriteResult"]);
  }

  // ---- control ----
  int Set(const char* name, int64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = settings_.values.find(name);
    if (it == settings_.values.end()) return -1;
    it->second = value;
    return 0;
  }

  int Get(const char* name, int64_t* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::strcmp(name, "CommThreadRunning") == 0) {
      *value = comm_.joinable() ? 1 : 0;
      return 0;
    }
    if (auto it = settings_.values.find(name); it != settings_.values.end()) {
      *value = it->second;
      return 0;
    }
    if (auto it = observed_.find(name); it != observed_.end()) {
      *value = it->second;
      return 0;
    }
    if (std::strncmp(name, "DP", 2) == 0) {  // a count of calls not made yet
      *value = 0;
      return 0;
    }
    return -1;
  }

  int SetInput(const uint8_t* bytes, int length) {
    if (length < 8 || length > 255) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(input_, bytes, static_cast<size_t>(length));
    inputLength_ = static_cast<uint8_t>(length);
    return 0;
  }

  int PortName(char* buffer, int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", portName_.c_str());
    return static_cast<int>(portName_.size());
  }

  int CopyRecord(const TProfiSlaveRecord& from, bool have, uint8_t* to) {
    if (!have) return -1;
    std::memcpy(to, from.Bytes, sizeof from.Bytes);
    return 0;
  }
  int OpenRecord(uint8_t* to) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyRecord(openRecord_, haveOpenRecord_, to);
  }
  int LastOutput(uint8_t* to) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyRecord(lastOutput_, haveLastOutput_, to);
  }
  int LastCommand(uint8_t* to) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyRecord(lastCommand_, haveLastCommand_, to);
  }

  int Register(int reg, int32_t* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registers_.find(static_cast<uint8_t>(reg));
    *value = it != registers_.end() ? it->second : 0;
    return it != registers_.end() ? 0 : -1;
  }
  int SetRegister(int reg, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[static_cast<uint8_t>(reg)] = value;
    return 0;
  }


 private:
  void Count(const char* entry) { ++observed_[entry]; }

  uint8_t StatusByte() const {
    auto status = static_cast<uint8_t>(settings_["StatusCode"] & ProfiRecord::StatusCodeMask);
    if (settings_["ReadReady"] != 0) status |= ProfiRecord::StatusReadReady;
    if (settings_["WriteAcknowledge"] != 0 && handshake_ == HandshakeRequest) {
      status |= ProfiRecord::StatusWriteAcknowledged;
    }
    return status;
  }

  // A command: read the register named in output byte 6, else write output
  // bytes 1-4 to the register named in output byte 5.
  void RunCommand(const uint8_t* out) {
    if (out[5] != 0) {
      const auto value = static_cast<uint32_t>(registers_[out[5]]);
      input_[0] = static_cast<uint8_t>(value >> 24);
      input_[1] = static_cast<uint8_t>(value >> 16);
      input_[2] = static_cast<uint8_t>(value >> 8);
      input_[3] = static_cast<uint8_t>(value);
    } else {
      registers_[out[4]] = static_cast<int32_t>((static_cast<uint32_t>(out[0]) << 24) |
                                                (static_cast<uint32_t>(out[1]) << 16) |
                                                (static_cast<uint32_t>(out[2]) << 8) | out[3]);
    }
  }

  void CommLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (noticePending_ && std::chrono::steady_clock::now() >= noticeDue_) {
        noticePending_ = false;
        if (noticeWParam_ == 1) asyncResultReady_ = true;
        platform::PostThreadMessageW(userThread_, noticeMessage_, noticeWParam_, 0);
        continue;
      }
      if (noticePending_) {
        wake_.wait_until(lock, noticeDue_);
      } else {
        wake_.wait(lock);
      }
    }
  }

  // Stops the communication thread; true when it was running. On Windows
  // DPExit may come inside the communication library's unload, under the
  // loader lock, and an ending thread waits for that lock: the thread is
  // waited for until it has left its loop (it then ends with ExitThread)
  // and let go, never joined.
  bool StopCommThread() {
    std::thread comm;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      noticePending_ = false;
      wake_.notify_all();
      comm = std::move(comm_);
    }
    if (!comm.joinable()) return false;
#if defined(_WIN32)
    while (!commLeft_.load()) ::Sleep(1);
    comm.detach();
#else
    comm.join();
#endif
    commRunning_.store(false);
    return true;
  }

  void WriteReport(bool commRunning, bool atProcessEnd) {
    if (ReportPath[0] == '\0') return;
    if (FILE* f = std::fopen(ReportPath, "wb")) {
      std::fprintf(f, "DPExit %lld CommThreadRunning %d\nDPInit %lld\n", static_cast<long long>(exits_.load()),
                   commRunning ? 1 : 0, static_cast<long long>(inits_.load()));
      if (atProcessEnd) std::fprintf(f, "torn down at process end\n");
      std::fclose(f);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread comm_;
  bool stop_ = false;
  Settings settings_;
  std::map<std::string, int64_t> observed_;
  std::string portName_;
  platform::TThreadId userThread_ = 0;
  uint32_t userMessage_ = 0;
  bool noticePending_ = false;
  std::chrono::steady_clock::time_point noticeDue_{};
  uint32_t noticeMessage_ = 0;
  uintptr_t noticeWParam_ = 0;
  bool asyncResultReady_ = false;
  uint8_t input_[255] = {};
  uint8_t inputLength_ = 16;
  uint8_t handshake_ = 0;
  std::map<uint8_t, int32_t> registers_;
  TProfiSlaveRecord openRecord_{};
  TProfiSlaveRecord lastOutput_{};
  TProfiSlaveRecord lastCommand_{};
  bool haveOpenRecord_ = false;
  bool haveLastOutput_ = false;
  bool haveLastCommand_ = false;
  platform::HMODULE helper_ = nullptr;
  // For the report, which may have to do without mutex_.
  std::atomic<int64_t> inits_{0};
  std::atomic<int64_t> exits_{0};
  std::atomic<bool> commRunning_{false};
  std::atomic<bool> commLeft_{false};
};

// Owns the state. Its teardown writes the report, then the state is
// destroyed and refused to later callers. While a Windows process ends the
// state is left as it is to the process's end: another thread may have died
// inside it, holding its lock or its thread objects' own.
class StateOwner {
 public:
  StateOwner() : state_(new SimDriver) {}
  ~StateOwner() {
    if (ProcessEnding()) {
      state_->ReportAtProcessEnd();
      TornDown.store(true);
      return;
    }
    state_->TearDown();
    TornDown.store(true);
    delete state_;
  }
  StateOwner(const StateOwner&) = delete;
  StateOwner& operator=(const StateOwner&) = delete;
  SimDriver& State() { return *state_; }

 private:
  SimDriver* state_;
};

#ifdef PROF_DP_STATE_IN_INIT
SimDriver& State() {
  static StateOwner owner;
  return owner.State();
}
#else
StateOwner TheOwner;
SimDriver& State() { return TheOwner.State(); }
#endif

}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) ProcessEndingFlag.store(true);
  return TRUE;
}
#endif

// Each entry point and control function: refused (-1) once the state is gone.
#define ON_STATE(entry, call)   \
  do {                          \
    if (TornDown.load()) {      \
      ReportLateCall(entry);    \
      return -1;                \
    }                           \
    return State().call;        \
  } while (false)

PROF_DP_EXPORT int32_t __stdcall DPInit(int32_t Board, const char* PortName) {
  ON_STATE(__func__, Init(Board, PortName));
}
PROF_DP_EXPORT int32_t __stdcall DPExit() { ON_STATE(__func__, Exit()); }
PROF_DP_EXPORT int32_t __stdcall DPSetUserMsg(int32_t Board, platform::TThreadId ThreadId, uint32_t Message,
                                              int32_t Mask) {
  ON_STATE(__func__, SetUserMsg(Board, ThreadId, Message, Mask));
}
PROF_DP_EXPORT int32_t __stdcall DPEnableCommThread(int32_t Enable) {
  ON_STATE(__func__, EnableCommThread(Enable));
}
PROF_DP_EXPORT int32_t __stdcall DPOpenSlave(uint8_t Slave, TProfiSlaveRecord* Record, int32_t Mode) {
  ON_STATE(__func__, OpenSlave(Slave, Record, Mode));
}
#ifndef PROF_DP_WITHOUT_ASYNC_RESULT
PROF_DP_EXPORT int32_t __stdcall DPGetAsyncResult(TProfiAsyncResult* Result) {
  ON_STATE(__func__, GetAsyncResult(Result));
}
#endif
PROF_DP_EXPORT int32_t __stdcall DPReadSlaveData(uint8_t Slave, TProfiSlaveRecord* Record,
                                                 int32_t Mode) {
  ON_STATE(__func__, ReadSlaveData(Slave, Record, Mode));
}
PROF_DP_EXPORT int32_t __stdcall DPWriteSlaveData(uint8_t Slave, TProfiSlaveRecord* Record) {
  ON_STATE(__func__, WriteSlaveData(Slave, Record));
}

// The driver's entry points have the types the communication library binds.
static_assert(std::is_same_v<decltype(&DPInit), TDPInit>);
static_assert(std::is_same_v<decltype(&DPExit), TDPExit>);
static_assert(std::is_same_v<decltype(&DPSetUserMsg), TDPSetUserMsg>);
static_assert(std::is_same_v<decltype(&DPEnableCommThread), TDPEnableCommThread>);
static_assert(std::is_same_v<decltype(&DPOpenSlave), TDPOpenSlave>);
#ifndef PROF_DP_WITHOUT_ASYNC_RESULT
static_assert(std::is_same_v<decltype(&DPGetAsyncResult), TDPGetAsyncResult>);
#endif
static_assert(std::is_same_v<decltype(&DPReadSlaveData), TDPReadSlaveData>);
static_assert(std::is_same_v<decltype(&DPWriteSlaveData), TDPWriteSlaveData>);

PROF_DP_EXPORT int ProfDpSimSet(const char* name, int64_t value) { ON_STATE(__func__, Set(name, value)); }
PROF_DP_EXPORT int ProfDpSimGet(const char* name, int64_t* value) { ON_STATE(__func__, Get(name, value)); }
PROF_DP_EXPORT int ProfDpSimSetInput(const uint8_t* bytes, int length) {
  ON_STATE(__func__, SetInput(bytes, length));
}
PROF_DP_EXPORT int ProfDpSimPortName(char* buffer, int size) { ON_STATE(__func__, PortName(buffer, size)); }
PROF_DP_EXPORT int ProfDpSimOpenRecord(uint8_t* record) { ON_STATE(__func__, OpenRecord(record)); }
PROF_DP_EXPORT int ProfDpSimLastOutput(uint8_t* record) { ON_STATE(__func__, LastOutput(record)); }
PROF_DP_EXPORT int ProfDpSimLastCommand(uint8_t* record) { ON_STATE(__func__, LastCommand(record)); }
PROF_DP_EXPORT int ProfDpSimRegister(int reg, int32_t* value) { ON_STATE(__func__, Register(reg, value)); }
PROF_DP_EXPORT int ProfDpSimSetRegister(int reg, int32_t value) {
  ON_STATE(__func__, SetRegister(reg, value));
}
// Needs no state: a report may be asked for before the first DPInit.
PROF_DP_EXPORT int ProfDpSimUnloadReport(const char* path) {
  SetReportPath(path);
  return 0;
}
