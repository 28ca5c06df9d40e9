#include "comlib/TWuxCom.h"

#include <cstring>

#include "comlib/CallerLock.h"
#include "platform/Module.h"
#include "transport/TSerCom.h"

namespace {
constexpr size_t BlockBufferSize = 2048;
}

namespace {
// The instance's owner lives in a union whose destructor does nothing, so no
// static destructor deletes the instance behind the exit handler's back.
union WorkerSlot {
  std::unique_ptr<TWuxCom> owner;
  constexpr WorkerSlot() : owner() {}
  ~WorkerSlot() {}
};
constinit WorkerSlot TheWorkerSlot;
}  // namespace

std::unique_ptr<TWuxCom>& TheWorker = TheWorkerSlot.owner;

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

// Runs at process exit, or at unload when the entry point's detach has not
// already destroyed the instance.
void DestroyTheWorker(void*) {
  const NoCallerRunning noCaller;
  TheWorker.reset();
}

// Static initialisation of the library: the one instance and its exit
// handler. Runs before the entry point's attach (higher priority number).
__attribute__((constructor(150))) void CreateTheWorker() {
  TheWorker.reset(new TWuxCom());
  platform::AtLibraryExit(DestroyTheWorker, nullptr);
}

}  // namespace
