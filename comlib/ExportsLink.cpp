// Exports of the link configuration: each tests the instance first, then
// forwards to the worker and maps its result. A failure that throws (a line
// setting the port refuses, a port that cannot be opened) gives the value the
// export gives without an instance.
#include <string>

#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"
#include "platform/Text.h"

namespace {

constexpr int EthernetPort = 47100;
constexpr int ModbusPort = 502;
constexpr int NoInstanceProfibus = -999;
constexpr int CloseAllFailed = -1;

int Positive(int result) { return result > 0 ? 1 : 0; }
int Bit(int result) { return result & 1; }

}  // namespace

// A constant text: no turn, so it answers at once also while another
// thread's call runs (an ePLC download, a network scan).
int __stdcall GetDLLVersion(char* Buffer, int* Length) {
  return platform::Guarded(0, [&] { return WorkerAlive() ? Bit(TWuxCom::GetVersionText(Buffer, Length)) : 0; });
}

int __stdcall SetDllPath(const char* Folder) {
  return OnWorker(0, [&] {
    // The system's 8-bit form of a file name; a null text counts as empty.
    const std::wstring folder = platform::NarrowFileNameToWide(Folder != nullptr ? Folder : "");
    return Bit(TheWorker->StoreDriverFolder(folder));
  });
}

int __stdcall ConfigureEthernet(std::wstring Address, std::wstring LocalAddress) {
  return OnWorker(0, [&] {
    const std::wstring address = Address;
    const std::wstring local = LocalAddress;
    return Positive(TheWorker->SetupEthernet(address, local, EthernetPort));
  });
}

int __stdcall ConfigureEthernetExtended(std::wstring Address, std::wstring LocalAddress,
                                        int /*Reserved*/) {
  return OnWorker(0, [&] {
    const std::wstring address = Address;
    const std::wstring local = LocalAddress;
    return Positive(TheWorker->SetupEthernet(address, local, EthernetPort));
  });
}

int __stdcall ConfigureModbusTCP(std::wstring Address, std::wstring LocalAddress) {
  return OnWorker(0, [&] {
    const std::wstring address = Address;
    const std::wstring local = LocalAddress;
    return Positive(TheWorker->SetupEthernet(address, local, ModbusPort));
  });
}

int __stdcall ConfigureProfibus(int ComPort, int SlaveAddress) {
  return OnWorker(NoInstanceProfibus, [&] {
    return TheWorker->SetProfibusLink(ComPort, SlaveAddress);
  });
}

int __stdcall Configure(int ComPort, int MotorAddress, int /*Reserved*/, int SlaveAddress) {
  return OnWorker(0, [&] {
    return Positive(TheWorker->SetupSerial(ComPort, MotorAddress, 19200, SlaveAddress));
  });
}

int __stdcall ConfigureSerial(int ComPort, int BaudRate) {
  return OnWorker(0, [&] {
    return Positive(TheWorker->SetupSerial(ComPort, 255, BaudRate, 1));
  });
}

int __stdcall PortConfigure(int BaudRate, int Parity, int StopBits, int ByteSize) {
  return OnWorker(0, [&] {
    return Positive(TheWorker->PortConfigure(BaudRate, Parity, StopBits, ByteSize));
  });
}

int __stdcall PortConfigureExtended(int ComPort, int BaudRate, int Parity, int StopBits,
                                    int ByteSize) {
  return OnWorker(0, [&] {
    return Positive(TheWorker->PortConfigureExtended(ComPort, BaudRate, Parity, StopBits, ByteSize));
  });
}

int __stdcall ChangePort(int ComPort) {
  return OnWorker(0, [&] {
    return Positive(TheWorker->ChangePort(ComPort));
  });
}

int __stdcall SetAddress(int MotorAddress) {
  return OnWorker(1, [&] {
    return TheWorker->SetAddress(MotorAddress);
  });
}

int __stdcall SetMotorTypeSelection(int MotorType) {
  return OnWorker(0, [&] {
    return TheWorker->SetMotorTypeSelection(MotorType);
  });
}

int __stdcall SetModuleTypeSelection(int ModuleType) {
  return OnWorker(0, [&] {
    return TheWorker->SetModuleTypeSelection(ModuleType);
  });
}

int __stdcall setCacheStatus(unsigned char KeepPortOpen) {
  return OnWorker(1, [&] {
    return TheWorker->setCacheStatus((KeepPortOpen & 1) != 0);
  });
}

int __stdcall OpenPort(void) {
  return OnWorker(0, [] {
    return Bit(TheWorker->OpenPort());
  });
}

int __stdcall ClosePort(void) {
  return OnWorker(0, [] {
    return TheWorker->ClosePort();
  });
}

int __stdcall CloseAll(void) {
  return OnCallerTurn(CloseAllFailed, [] {
    if (!TheWorker) return 1;
    return TheWorker->CloseAll();
  });
}
