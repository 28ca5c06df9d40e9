// Exports of the Modbus register access and the data-block upload: each tests
// the instance, applies its guard and forwards to the worker. A failure that
// throws (a failing re-open after a failed exchange) gives 0.
#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"

int __stdcall WriteRegisterModBus(int Slave, int Register, int Value) {
  return OnWorker(0, [&] {
    // A slave or register below 1 gives 0, as does a failed exchange, so the caller cannot tell
    // the two apart.
    if (Slave <= 0 || Register <= 0) return 0;
    // The start sent is 2 * Register cut to 16 bits, since each value spans two Modbus registers:
    // Register 5 starts at 10.
    return TheWorker->WriteModbusRtu(Slave, Register, Value);
  });
}

int __stdcall WriteRegisterModBusSiemens(int Slave, int Register, int Value) {
  return OnWorker(0, [&] {
    if (Slave <= 0 || Register <= 0) return 0;
    return TheWorker->WriteModbusRtuSiemens(Slave, Register, Value);
  });
}

int __stdcall ReadRegisterModBus(int Slave, int Register) {
  return OnWorker(0, [&] {
    if (Slave <= 0 || Register <= 0) return 0;
    // A result of 0 may also be a reply with a bad CRC, or a register that holds 0.
    return TheWorker->ReadModbusRtu(Slave, Register);
  });
}

int __stdcall ReadRegisterModBusSiemens(int Slave, int Register) {
  return OnWorker(0, [&] {
    if (Slave <= 0 || Register <= 0) return 0;
    return TheWorker->ReadModbusRtuSiemens(Slave, Register);
  });
}

int __stdcall ReadRegisterModBusTCP(int Register, int32_t* Value) {
  return OnWorker(0, [&] {
    if (Register <= 0) return 0;
    // A null Value is left to the worker, which answers -1 for it and for a failed exchange.
    return TheWorker->ReadModbusUdp(Register, Value);
  });
}

int __stdcall WriteRegisterModBusTCP(int Register, int Value) {
  return OnWorker(0, [&] {
    if (Register <= 0) return 0;
    return TheWorker->WriteModbusUdp(Register, Value);
  });
}

int __stdcall ReadRegisterAdrModBusTCP(std::wstring Address, int Register, int32_t* Value) {
  return OnWorker(0, [&] {
    if (Register <= 0 || Address.empty()) return 0;
    const std::wstring address = Address;
    // The UDP client is re-aimed only when this host differs from its current one; if that fails,
    // the result is -1.
    return TheWorker->ReadModbusUdpAt(address, Register, Value);
  });
}

int __stdcall WriteRegisterAdrModBusTCP(std::wstring Address, int Register, int Value) {
  return OnWorker(0, [&] {
    if (Register <= 0 || Address.empty()) return 0;
    const std::wstring address = Address;
    return TheWorker->WriteModbusUdpAt(address, Register, Value);
  });
}

int __stdcall GetDataBlocks(int Request, int BlockCount, uint8_t* Dest) {
  return OnWorker(0, [&] {
    // No guard here: the arguments reach the worker unchecked.
    return TheWorker->UploadDataBlocks(Request, BlockCount, Dest);
  });
}
