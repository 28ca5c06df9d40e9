// The PROFIBUS DP worker thread: Execute steps through the states held in
// WorkerState, loads and starts the driver (prof_dp.dll) when a connection is
// asked for, opens the slave, then serves one read or one write at a time and
// closes the driver on failure or on request. Every driver call is made here.
#include <algorithm>
#include <cstring>
#include <string>

#include "comlib/CallerLock.h"
#include "comlib/TWorkerState.h"
#include "comlib/TWuxCom.h"
#include "platform/Clock.h"
#include "platform/Module.h"
#include "platform/ThreadMessages.h"
#include "transport/TSerCom.h"

namespace {

constexpr uint32_t IdleSleepMs = 100;
constexpr uint32_t SlaveOpenTimeoutMs = 3000;
constexpr uint32_t SlaveAnswerTimeoutMs = 5000;
constexpr int32_t OpeningUnderWay = 20;
constexpr uintptr_t AsyncResultReady = 1;

// When the worker last made progress; the time-outs of the waiting states
// count from it. Set when Execute first runs in the process.
uint32_t ProgressTick = 0;
bool ProgressTickSet = false;

uint32_t SinceProgress() { return platform::GetTickCount() - ProgressTick; }
void MarkProgress() { ProgressTick = platform::GetTickCount(); }

// The driver's results count by their low 16 bits.
int32_t Low16(int32_t result) { return result & 0xFFFF; }

uint8_t SlaveByte(const TWuxCom& w) { return static_cast<uint8_t>(w.SlaveAddress & 0xFF); }

// The fixed parameter record handed to DPOpenSlave; every other byte is 0.
void BuildSlaveRecord(TProfiSlaveRecord& record) {
  uint8_t* b = record.Bytes;
  std::memset(b, 0, sizeof record.Bytes);
  b[0] = 1;
  b[1] = 0xF4;
  b[4] = 1000 & 0xFF;  // 1000, little-endian
  b[5] = 1000 >> 8;
  b[8] = 0x88;
  b[9] = 16;
  b[10] = 16;
  b[11] = 0x37;
  b[15] = 15;
  b[17] = 0x3F;
  static const uint8_t config[12] = {0x0B, 0x13, 0x10, 0x10, 0x10, 0x10,
                                     0x23, 0x20, 0x20, 0x20, 0x20, 0x20};
  std::memcpy(b + 264, config, sizeof config);
}

// "COM" followed by the port number when it is 1 to 254, else "COM" alone.
std::string DriverPortName(int comPort) {
  std::string name = "COM";
  const uint32_t port = static_cast<uint32_t>(comPort);
  if (port > 0 && port < 255) name += std::to_string(port);
  return name;
}

bool DriverBound(const ProfiDriverApi& d) {
  return d.DPInit && d.DPExit && d.DPSetUserMsg && d.DPEnableCommThread && d.DPOpenSlave &&
         d.DPGetAsyncResult && d.DPReadSlaveData && d.DPWriteSlaveData;
}

template <typename Fn>
Fn Bind(platform::HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
}

// The driver's close at process exit, before its own teardown: its static
// objects' destructors and exit handlers, registered while it loads and in
// its first DPInit, run in the reverse order of registration. So this is
// registered before a driver file's first load (an exit that begins while
// the driver still loads finds it first and waits for the load), right
// after each new load and right after each load's first DPInit. It waits
// for the calls in flight, stops the worker thread (the driver's only
// caller; a worker that is still loading the driver ends the load without
// starting it) and closes a started driver. Later runs find it done. At
// unload the detach has destroyed the instance already, and it does
// nothing.
void CloseDriverAtExit(void*) {
  const NoCallerRunning noCaller;
  if (TheWorker != nullptr) TheWorker->CloseDriverForExit();
}

}  // namespace

bool TWuxCom::LoadProfibusDriver(int ComPort) {
  std::wstring folder;
  {
    // A caller may set the folder (SetDllPath) meanwhile.
    std::lock_guard<std::mutex> lock(DriverFolderLock);
    if (DriverFolder.empty()) DriverFolder = ModuleFolder();
    folder = DriverFolder;
  }
  const std::wstring path = folder + L"\\prof_dp.dll";
  if (platform::GetModuleHandleW(path) == nullptr &&
      std::find(DriverPathsSeen.begin(), DriverPathsSeen.end(), path) == DriverPathsSeen.end()) {
    DriverPathsSeen.push_back(path);
    platform::AtLibraryExit(CloseDriverAtExit, nullptr);
  }
  platform::HMODULE module = platform::LoadLibraryW(path);
  if (module == nullptr) return false;
  auto load = std::find_if(DriverLoads.begin(), DriverLoads.end(),
                           [&](const DriverLoad& l) { return l.Module == module; });
  if (load != DriverLoads.end()) {
    // Loading a file again only counts up its references; drop the extra
    // one so that the single FreeLibrary at unload really unloads it.
    platform::FreeLibrary(module);
  } else {
    // A new load: its static destructors and exit handlers have just been
    // registered. Ours, registered after them, runs before them at exit.
    DriverLoads.push_back({module, false});
    load = DriverLoads.end() - 1;
    platform::AtLibraryExit(CloseDriverAtExit, nullptr);
  }
  // Another folder's driver: the one started before is closed, so that its
  // communication thread stops; it is freed when the instance goes.
  if (module != DriverModule) CloseStartedDriver();
  DriverModule = module;

  Driver.DPInit = Bind<TDPInit>(module, "DPInit");
  Driver.DPExit = Bind<TDPExit>(module, "DPExit");
  Driver.DPSetUserMsg = Bind<TDPSetUserMsg>(module, "DPSetUserMsg");
  Driver.DPEnableCommThread = Bind<TDPEnableCommThread>(module, "DPEnableCommThread");
  Driver.DPOpenSlave = Bind<TDPOpenSlave>(module, "DPOpenSlave");
  Driver.DPGetAsyncResult = Bind<TDPGetAsyncResult>(module, "DPGetAsyncResult");
  Driver.DPReadSlaveData = Bind<TDPReadSlaveData>(module, "DPReadSlaveData");
  Driver.DPWriteSlaveData = Bind<TDPWriteSlaveData>(module, "DPWriteSlaveData");
  // A missing entry point fails the load; the library stays loaded.
  if (!DriverBound(Driver)) return false;
  // The process is ending (or CloseAll stopped the thread): a driver is
  // never started once its teardown may have begun.
  if (Terminated()) return false;

  const std::string portName = DriverPortName(ComPort);
  const int32_t initResult = Driver.DPInit(0, portName.c_str());
  if (!load->InitSeen) {
    load->InitSeen = true;
    platform::AtLibraryExit(CloseDriverAtExit, nullptr);
  }
  if (initResult != 0) return false;
  DriverStarted = true;
  DriverMessage = platform::RegisterWindowMessageW(L"DrvDemoMessage");
  if (DriverMessage == 0) return false;
  if (Driver.DPSetUserMsg(0, platform::GetCurrentThreadId(), DriverMessage, 5) != 0) return false;
  if (Driver.DPEnableCommThread(1) != 0) {
    Driver.DPExit();
    DriverStarted = false;
    return false;
  }
  return true;
}

int TWuxCom::PumpDriverMessages() {
  platform::MSG msg;
  if (!platform::PeekMessageW(msg, platform::PM_REMOVE)) return -1;
  if (msg.message == DriverMessage && msg.wParam == AsyncResultReady) FetchAsyncResult();
  platform::DispatchMessageW(msg);
  return 1;
}

int TWuxCom::FetchAsyncResult() {
  if (Driver.DPGetAsyncResult == nullptr) return -1;
  TProfiAsyncResult result{};
  if (Driver.DPGetAsyncResult(&result) != 0) return -1;
  int32_t kind;
  int32_t status;
  std::memcpy(&kind, result.Bytes, sizeof kind);
  std::memcpy(&status, result.Bytes + 8, sizeof status);
  if (kind == 0) return status == 0 ? 1 : -1;
  return 0;
}

bool TWuxCom::AdvanceWorker(int From, int To) {
  int expected = From;
  return WorkerState.compare_exchange_strong(expected, To);
}

void TWuxCom::CloseStartedDriver() {
  try {
    if (DriverStarted && Driver.DPExit != nullptr) Driver.DPExit();
  } catch (...) {
  }
  DriverStarted = false;
}

void TWuxCom::UnloadProfibusDriver() {
  if (!WorkerFinished.load() || DriverModule == nullptr) return;
  CloseStartedDriver();
  Driver = ProfiDriverApi{};
  // At process exit the drivers' own teardown has run by now; the process
  // ends with them loaded.
  if (!DriverClosedForExit) {
    for (auto it = DriverLoads.rbegin(); it != DriverLoads.rend(); ++it) {
      try {
        platform::FreeLibrary(it->Module);
      } catch (...) {
      }
    }
  }
  DriverLoads.clear();
  DriverModule = nullptr;
}

void TWuxCom::CloseDriverForExit() {
  TerminateAndWait();
  CloseStartedDriver();
  // The data calls that come later give -2 at once.
  WorkerState.exchange(wsIdle);
  DriverClosedForExit = true;
}

namespace {

// States 8 and 10: poll the slave's status byte until it shows `readyBit`.
// Returns the next state, or -1 to stay.
int PollSlave(TWuxCom& w, uint8_t readyBit, bool copyInput) {
  w.LastDriverResult = w.Driver.DPReadSlaveData(SlaveByte(w), &w.SlaveRecord, 1);
  if (Low16(w.LastDriverResult) != 0) return wsFault;
  int next = -1;
  const uint8_t status = w.SlaveRecord.Bytes[ProfiRecord::Status];
  if ((status & readyBit) != 0) {
    if (copyInput) ProfiRecord::CopyCounted(w.ReadStaging, w.SlaveRecord, ProfiRecord::InputLength);
    next = wsHandshakeClear;
  }
  const uint8_t code = status & ProfiRecord::StatusCodeMask;
  if (code == 4 || code > 5) next = wsFault;
  if (SinceProgress() > SlaveAnswerTimeoutMs) next = wsFault;
  return next;
}

}  // namespace

void TWuxCom::Execute() {
  if (!ProgressTickSet) {
    MarkProgress();
    ProgressTickSet = true;
  }
  try {
    while (!Terminated()) {
      const int state = WorkerState.load();
      // The states from the opened slave on call the driver's data entry
      // points; they exist only after a complete load.
      const bool bound = DriverBound(Driver);
      int next = -1;  // -1: stay in the state
      switch (state) {
        case wsOpenRequested:
          next = wsLoadDriver;
          break;
        case wsLoadDriver:
          next = LoadProfibusDriver(ProfibusComPort) ? wsOpenSlave : wsFault;
          break;
        case wsAwaitSlave:
          if (PumpDriverMessages() < 0) {
            if (SinceProgress() > SlaveOpenTimeoutMs) next = wsFault;
          } else {
            next = wsConnected;
            MarkProgress();
          }
          break;
        case wsFault:
          platform::Sleep(IdleSleepMs);
          next = wsClose;
          break;
        case wsOpenSlave:
          if (!bound) {
            next = wsFault;
            break;
          }
          BuildSlaveRecord(SlaveRecord);
          LastDriverResult = Driver.DPOpenSlave(SlaveByte(*this), &SlaveRecord, 0);
          next = Low16(LastDriverResult) == OpeningUnderWay ? wsAwaitSlave : wsFault;
          MarkProgress();
          break;
        case wsReadStart:
          ServedDataRequest = ReadRequest.exchange(0);
          if (!bound) {
            next = wsFault;
            break;
          }
          LastDriverResult = Driver.DPReadSlaveData(SlaveByte(*this), &SlaveRecord, 1);
          next = Low16(LastDriverResult) != 0 ? wsFault : wsReadPoll;
          MarkProgress();
          break;
        case wsReadPoll:
          next = bound ? PollSlave(*this, ProfiRecord::StatusReadReady, true) : wsFault;
          break;
        case wsWriteStart:
          // Taken only while still asked for: a caller whose write failed
          // withdraws it, and a withdrawn write is never sent.
          ServedDataRequest = WriteRequest.exchange(0);
          if (ServedDataRequest == 0) {
            next = wsConnected;
            break;
          }
          if (!bound) {
            next = wsFault;
            break;
          }
          ProfiRecord::CopyCounted(SlaveRecord, WriteStaging, ProfiRecord::OutputLength);
          LastDriverResult = Driver.DPWriteSlaveData(SlaveByte(*this), &SlaveRecord);
          next = Low16(LastDriverResult) != 0 ? wsFault : wsWritePoll;
          MarkProgress();
          break;
        case wsWritePoll:
          next = bound ? PollSlave(*this, ProfiRecord::StatusWriteAcknowledged, false) : wsFault;
          break;
        case wsHandshakeClear:
          if (!bound) {
            next = wsFault;
            break;
          }
          SlaveRecord.Bytes[ProfiRecord::Handshake] = 0;
          LastDriverResult = Driver.DPWriteSlaveData(SlaveByte(*this), &SlaveRecord);
          MarkProgress();
          if (Low16(LastDriverResult) != 0) {
            next = wsFault;
            break;
          }
          // Connected again before the caller learns that its exchange is
          // done, so that it finds the worker settled.
          AdvanceWorker(state, wsConnected);
          RequestDone.exchange(ServedDataRequest);
          break;
        case wsClose:
          // Nothing to close when the driver never loaded or lacks DPExit.
          if (Driver.DPExit != nullptr) Driver.DPExit();
          DriverStarted = false;
          next = wsIdle;
          break;
        case wsConnected:
          // While the transport is busy with an exchange of its own, wait.
          if (Transport != nullptr && Transport->PortOpen &&
              (Transport->GetOutCount() > 0 || Transport->GetInCount() > 0)) {
            break;
          }
          PumpDriverMessages();
          if (ReadRequest.load() != 0) {
            next = wsReadStart;
          } else if (WriteRequest.load() != 0) {
            next = wsWriteStart;
          }
          break;
        default:  // wsIdle, the unused values and anything unknown
          platform::Sleep(IdleSleepMs);
          break;
      }
      if (next >= 0 && AdvanceWorker(state, next)) {
        if (state == wsOpenRequested) {
          ServedOpenRequest = OpenRequests.load();
        } else if (state == wsAwaitSlave && next == wsConnected) {
          OpenedRequest.exchange(ServedOpenRequest);
        }
      }
    }
  } catch (...) {
    // The thread ends here; the state stays as it was.
  }
  platform::ReleaseThreadMessageQueue();
  WorkerFinished.exchange(true);
}
