// Exports of the PROFIBUS DP connection: each hands over to the worker
// object's operation of the same name, which drives the worker thread. The
// calls that wait for the worker take their turns among themselves and let
// other callers through while they wait; closing never waits.
#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"

int __stdcall OpenProfiConnection(void) {
  return OnWorkerWaiting(0, [] {
    return TheWorker->OpenProfiConnection();
  });
}

int __stdcall CloseProfiConnection(void) {
  return OnWorker(0, [] {
    return TheWorker->CloseProfiConnection();
  });
}

int __stdcall ReadProfiBusData(TProfiSlaveRecord* Record) {
  return OnWorkerWaiting(0, [&] {
    return TheWorker->ReadProfiBusData(Record);
  });
}

int __stdcall WriteProfiBusData(TProfiSlaveRecord* Record) {
  return OnWorkerWaiting(0, [&] {
    return TheWorker->WriteProfiBusData(Record);
  });
}

// The register exchanges answer 1 or a negative code; without the instance
// they fail with -1 (0 would read as a successful write underneath).
int __stdcall ReadProfiBusRegister(int Register, int32_t* Value) {
  return OnWorkerWaiting(-1, [&] {
    return TheWorker->ReadProfiBusRegister(Register, Value);
  });
}

int __stdcall WriteProfiBusRegister(int Register, int Value) {
  return OnWorkerWaiting(-1, [&] {
    return TheWorker->WriteProfiBusRegister(Register, Value);
  });
}
