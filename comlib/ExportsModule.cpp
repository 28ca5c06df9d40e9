// Exports of the module (netX) registers: each tests the instance, rejects a
// register number below 1 and forwards to the worker; a failure that throws
// gives 0.
#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"

int __stdcall WriteNetXRegister(int Register, int Value) {
  return OnWorker(0, [&] {
    if (Register <= 0) return 0;
    return TheWorker->WriteNetXReg(Register, Value);
  });
}

int __stdcall ReadNetXRegister(int Register) {
  return OnWorker(0, [&] {
    if (Register <= 0) return 0;
    return TheWorker->ReadNetXReg(Register);
  });
}

int __stdcall PutNetXRegister(int Register, int Value) {
  return OnWorker(0, [&] {
    if (Register <= 0) return 0;
    const int32_t value = Value;
    return TheWorker->PutNetXReg(Register, &value) ? 1 : 0;
  });
}

int __stdcall GetNetXRegister(int Register, int32_t* Value) {
  return OnWorker(0, [&] {
    if (Register <= 0 || Value == nullptr) return 0;
    return TheWorker->GetNetXReg(Register, Value) ? 1 : 0;
  });
}
