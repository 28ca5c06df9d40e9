#include "transport/TSerCom.h"

// Interface in place; the transfers follow.

TSerCom::TSerCom(int portNumber, int baudRate, uint32_t bufferSize)
    : PortNumber(portNumber),
      BaudRate(baudRate),
      InQueueSize(static_cast<int32_t>(bufferSize)),
      OutQueueSize(static_cast<int32_t>(bufferSize)),
      BufferSize(bufferSize),
      InBuffer(new uint8_t[bufferSize]),
      OutBuffer(new uint8_t[bufferSize]),
      ReadBuffer(new uint8_t[bufferSize + 1]),
      UdpClient(new platform::UdpClient()) {
  UdpClient->Port = DefaultUdpPort;
}

TSerCom::~TSerCom() = default;

void TSerCom::Open() { throw TSerErr(1, "Error opening port"); }
void TSerCom::Close() {}
void TSerCom::SetParams(int baudRate, int parity, int stopBits, int byteSize) {
  BaudRate = baudRate;
  Parity = parity;
  StopBits = stopBits;
  ByteSize = byteSize;
}
void TSerCom::SetBaud(int baudRate) { BaudRate = baudRate; }
void TSerCom::SetPort(int portNumber) { PortNumber = portNumber; }
void TSerCom::ApplyDcb() {}
void TSerCom::SetTimeouts() {}
void TSerCom::SetFixedTimeouts(int) { throw TSerErr(1, "Error setting port parameters (SetCommTimeouts)"); }
bool TSerCom::SetUdpMode(bool on) {
  const bool old = UdpMode;
  UdpMode = on;
  return old;
}
void TSerCom::PutByte(uint8_t) { throw TSerErr(1, "Output buffer overflow"); }
void TSerCom::Write(const uint8_t*, uint32_t) {}
void TSerCom::Flush() {}
void TSerCom::ReceiveExact(uint32_t) { throw TSerErr(1, "Error recving data"); }
uint8_t TSerCom::GetByte() { throw TSerErr(1, "No Data"); }
int TSerCom::TryGetByte() { return -1; }
uint32_t TSerCom::BytesWaiting() { throw TSerErr(1, "Error reading port"); }
void TSerCom::ReceiveAvailable() {}
void TSerCom::Drain() {}
bool TSerCom::ConfigureUdp(std::wstring, int, std::wstring) { return false; }
bool TSerCom::UdpSend(platform::SerialPort*, const uint8_t*, uint32_t& written, uint32_t) {
  written = 0;
  return false;
}
bool TSerCom::UdpReceive(platform::SerialPort*, uint8_t*, uint32_t& read, uint32_t) {
  read = 0;
  return false;
}
int TSerCom::ScanNetwork(std::vector<std::wstring>& found) {
  found.clear();
  return 0;
}
bool TSerCom::WriteRaw(platform::SerialPort*, const uint8_t*, uint32_t& written, uint32_t) {
  written = 0;
  return false;
}
bool TSerCom::ReadRaw(platform::SerialPort*, uint8_t*, uint32_t& read, uint32_t) {
  read = 0;
  return false;
}
