#include "comlib/TWuxCom.h"

#include <atomic>
#include <cstring>

#include "transport/TSerCom.h"

namespace {
constexpr size_t BlockBufferSize = 2048;
}

constinit TWuxCom* TheWorker = nullptr;

namespace {
constinit std::atomic<bool> Alive{false};
}  // namespace

bool WorkerAlive() { return Alive.load(); }

void DestroyTheWorker() {
  Alive.store(false);
  delete TheWorker;
  TheWorker = nullptr;
}

TWuxCom::TWuxCom() {
  ModuleHandle = nullptr;
  WriteRequest.exchange(0);
  ReadRequest.exchange(0);
  RequestDone.exchange(0);
  WorkerFinished.exchange(false);
  WorkerState.exchange(0);
  Transport = nullptr;
  DriverModule = nullptr;
  KeepPortOpen = false;
  ProtocolVariant = 17;
  SelectedModuleType = 0;
  LocalAddress.clear();
  DriverFolder.clear();
  std::memset(&SlaveRecord, 0, sizeof SlaveRecord);
  std::memset(&WriteStaging, 0, sizeof WriteStaging);
  std::memset(&ReadStaging, 0, sizeof ReadStaging);
  BlockRxBuffer = std::make_unique<uint8_t[]>(BlockBufferSize);  // value-initialised: zero
  BlockTxBuffer = std::make_unique<uint8_t[]>(BlockBufferSize);
  // Last: the worker thread may only see a fully built object.
  Start();
}

TWuxCom::~TWuxCom() {
  // First: the worker thread reads the transport and the driver fields.
  TerminateAndWait();
  if (Transport != nullptr) {
    try {
      Transport->Close();
    } catch (...) {
      // A UDP disconnect that fails leaves nothing to clean up here.
    }
    TransportOwner.reset();
    Transport = nullptr;
  }
  BlockRxBuffer.reset();
  BlockTxBuffer.reset();
}

namespace {

// Static initialisation of the library: the one instance. Runs before the
// entry point's attach (higher priority number). No exit handler destroys
// it: exit handlers run in the reverse order of their registration, so one
// registered now would run before those of whatever is loaded later (the
// loader's hold on a running transfer, or this library loaded again). The
// entry point's detach destroys it instead, at unload or, at process exit,
// after every exit handler.
__attribute__((constructor(150))) void CreateTheWorker() {
  TheWorker = new TWuxCom();
  Alive.store(true);
}

}  // namespace
