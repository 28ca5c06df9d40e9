// Link configuration and type selection: the one transport, created by the
// first serial or Ethernet set-up and kept for the life of the process, the
// device address, the keep-open flag, motor class and protocol variant.
#include <cstring>

#include "comlib/TWuxCom.h"
#include "platform/Module.h"
#include "transport/TSerCom.h"

namespace {

constexpr int AcceptedBaudRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
constexpr int DefaultBaudRate = 19200;
constexpr int EthernetAddress = 255;
constexpr char VersionText[] = "V1.05.049";

struct MotorTypeRange {
  int from;
  int to;
  int motorClass;
};

// Tested in this order; the first match decides. Every other type is class 3.
constexpr MotorTypeRange MotorClasses[] = {
    {64, 70, 0},    {200, 204, 0},  {120, 126, 1}, {127, 131, 1}, {150, 155, 1},
    {160, 163, 1},  {220, 224, 1},  {80, 86, 1},   {90, 92, 1},   {100, 102, 1},
    {250, 256, 1},  {1, 4, 2},
};
constexpr int OtherMotorClass = 3;

}  // namespace

int TWuxCom::SetupSerial(int ComPort, int MotorAddress, int BaudRate, int SlaveAddr) {
  int baud = DefaultBaudRate;
  for (int rate : AcceptedBaudRates) {
    if (BaudRate == rate) baud = rate;
  }
  if (Transport != nullptr) {
    if (!Transport->PortOpen && !Transport->IsUdpMode()) {
      // A closed serial port: the port asked for is opened at its rate, so
      // that a port set before that cannot be opened (a wrong number) does
      // not keep every later set-up from moving the link away from it.
      Transport->SetBaud(baud);
      Transport->SetPort(ComPort);
      try {
        Transport->Open();
      } catch (...) {
        return 0;
      }
    } else {
      // An open port, or a UDP link (where opening only clears the counts).
      if (!Transport->PortOpen) Transport->Open();
      // Failures here pass to the caller.
      Transport->SetBaud(baud);
      Transport->SetPort(ComPort);
    }
    TargetAddress = MotorAddress;
    SlaveAddress = SlaveAddr;
    return 1;
  }
  if (ComPort <= 0) return -1;
  try {
    TransportOwner = std::make_unique<TSerCom>(ComPort, baud);
  } catch (...) {
    return -1;
  }
  TransportOwner->SetTimeoutFactor(1);
  TransportOwner->SetUdpMode(false);
  // Set up before the worker thread can see it.
  Transport = TransportOwner.get();
  TargetAddress = MotorAddress;
  SlaveAddress = SlaveAddr;
  return 1;
}

int TWuxCom::SetupEthernet(std::wstring Address, std::wstring Local, int Port) {
  if (Address.empty()) return -1;
  try {
    if (Transport != nullptr) {
      Transport->ConfigureUdp(Address, Port, Local);
      return 1;
    }
    return CreateUdpTransport(Address, Local, Port);
  } catch (...) {
    return -1;
  }
}

int TWuxCom::CreateUdpTransport(const std::wstring& Address, const std::wstring& Local, int Port) {
  auto transport = std::make_unique<TSerCom>(1, DefaultBaudRate);
  transport->SetTimeoutFactor(1);
  transport->SetUdpMode(true);
  // A client that cannot be aimed (e.g. an unusable local address) throws
  // here and leaves no half-made link behind: the next set-up starts afresh.
  // Only an aimed transport is published, so the worker thread never sees
  // one that goes again.
  transport->ConfigureUdp(Address, Port, Local);
  TransportOwner = std::move(transport);
  Transport = TransportOwner.get();
  LocalAddress = Local;
  TargetAddress = EthernetAddress;
  return 1;
}

int TWuxCom::SetProfibusLink(int ComPort, int SlaveAddr) {
  ProfibusComPort = ComPort;
  SlaveAddress = SlaveAddr;
  return 1;
}

int TWuxCom::PortConfigure(int BaudRate, int Parity, int StopBits, int ByteSize) {
  if (Transport == nullptr) return 0;
  Transport->SetParams(BaudRate, Parity, StopBits, ByteSize);
  return 1;
}

int TWuxCom::PortConfigureExtended(int ComPort, int BaudRate, int Parity, int StopBits,
                                   int ByteSize) {
  if (Transport == nullptr) return -1;
  try {
    Transport->SetParams(BaudRate, Parity, StopBits, ByteSize);
    Transport->SetPort(ComPort);
  } catch (...) {
    return -1;
  }
  return 1;
}

int TWuxCom::ChangePort(int ComPort) {
  // Like PortConfigure: nothing to re-point without a transport.
  if (Transport == nullptr) return 0;
  Transport->SetPort(ComPort);
  Transport->Open();
  return 1;
}

int TWuxCom::OpenPort() {
  if (TransportOwner) {
    try {
      Transport->Open();
    } catch (...) {
      return 0;
    }
  }
  return 1;
}

int TWuxCom::ClosePort() {
  if (Transport != nullptr) {
    try {
      Transport->Close();
    } catch (...) {
      // The result is 0 in every case.
    }
  }
  return 0;
}

int TWuxCom::CloseAll() {
  try {
    if (Transport != nullptr) Transport->Close();
    Terminate();
  } catch (...) {
    return -1;
  }
  return 1;
}

int TWuxCom::SetAddress(int MotorAddress) {
  TargetAddress = MotorAddress;
  return MotorAddress;
}

int TWuxCom::setCacheStatus(bool Keep) {
  KeepPortOpen = Keep;
  return KeepPortOpen ? 1 : 0;
}

int TWuxCom::SetMotorTypeSelection(int MotorType) {
  int motorClass = OtherMotorClass;
  for (const auto& range : MotorClasses) {
    if (MotorType >= range.from && MotorType <= range.to) {
      motorClass = range.motorClass;
      break;
    }
  }
  SelectProtocolVariant(motorClass);
  return motorClass;
}

void TWuxCom::SelectProtocolVariant(int MotorClass) {
  switch (MotorClass) {
    case 0:
      ProtocolVariant = 1;
      break;
    case 1:
      ProtocolVariant = 17;
      break;
    case 2:
      ProtocolVariant = 0;
      break;
    default:
      ProtocolVariant = MotorClass;
      break;
  }
}

int TWuxCom::SetModuleTypeSelection(int ModuleType) {
  SelectedModuleType = ModuleType;
  return 1;
}

int TWuxCom::GetVersionText(char* Buffer, int* Length) {
  if (Buffer == nullptr || Length == nullptr) return 0;
  std::memcpy(Buffer, VersionText, sizeof VersionText);
  *Length = static_cast<int>(sizeof VersionText - 1);
  return 1;
}

int TWuxCom::StoreDriverFolder(std::wstring Folder) {
  std::lock_guard<std::mutex> lock(DriverFolderLock);
  if (platform::DirectoryExists(Folder)) {
    DriverFolder = Folder;
    return 1;
  }
  DriverFolder.clear();
  return 0;
}

std::wstring TWuxCom::ModuleFolder() {
  return platform::ExtractFileDir(platform::GetModuleFileNameW(ModuleHandle));
}
