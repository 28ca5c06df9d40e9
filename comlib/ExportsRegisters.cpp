// Exports of the native register operations: instance test, then the guard
// that keeps an address or register below 1 off the wire, then the operation.
// A failure that throws (the re-open after a failed attempt) gives 0.
#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"

namespace {

// True when either number is 0 or negative, so Address 3 with Register 0 is rejected.
bool Rejected(int Address, int Register) { return Address <= 0 || Register <= 0; }

}  // namespace

int __stdcall WriteRegister16(int Address, int Register, int Value) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    // The cast keeps the low 16 bits: 70000 becomes 4464, and 40000 becomes -25536.
    return TheWorker->WriteReg16(Address, Register, static_cast<int16_t>(Value));
  });
}

int __stdcall WriteRegister(int Address, int Register, int Value) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    return TheWorker->WriteReg(Address, Register, Value);
  });
}

int __stdcall PutRegister16(int Address, int Register, int Value) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    // The worker's bool becomes 1 or 0, so 0 means rejected, failed or no instance alike.
    return TheWorker->PutReg16(Address, Register, static_cast<int16_t>(Value)) ? 1 : 0;
  });
}

int __stdcall PutRegister(int Address, int Register, int Value) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    return TheWorker->PutReg(Address, Register, Value) ? 1 : 0;
  });
}

int __stdcall GetRegister16(int Address, int Register, int16_t* Value) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    // On 1 the reading is in *Value; Value is not tested here before it goes to the worker.
    return TheWorker->GetReg16(Address, Register, Value) ? 1 : 0;
  });
}

int __stdcall GetRegister(int Address, int Register, int32_t* Value) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    return TheWorker->GetReg(Address, Register, Value) ? 1 : 0;
  });
}

int __stdcall ReadRegister16(int Address, int Register) {
  // The declared int return gives the guard's 0 and the worker's reading one lambda return type.
  return OnWorker(0, [&]() -> int {
    if (Rejected(Address, Register)) return 0;
    return TheWorker->ReadReg16(Address, Register);
  });
}

int __stdcall ReadRegister(int Address, int Register) {
  return OnWorker(0, [&] {
    if (Rejected(Address, Register)) return 0;
    // The reading itself is the result, so a register holding 0 looks like a rejected call.
    return TheWorker->ReadReg(Address, Register);
  });
}
