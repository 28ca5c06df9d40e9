/*
 * Carries bytes to one device over a serial port or, when UdpMode is set, a UDP client. Outgoing
 * bytes queue in the OutBuffer ring through PutByte or Write, and Flush sends them in one
 * transfer. Replies arrive through ReceiveExact into ReadBuffer, are copied into the InBuffer ring
 * and are taken out by GetByte or TryGetByte. WriteRaw and ReadRaw route each transfer either to
 * the serial handle or to UdpSend and UdpReceive. In serial mode Open must succeed before any
 * transfer, and ApplyDcb always writes the line settings before the time-outs.
 */
#include "transport/TSerCom.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

// Every transport error carries code 1, so callers can tell errors apart only by their message.
[[noreturn]] void Throw(const char* message) { throw TSerErr(1, message); }

}  // namespace

// ---- Construction ----

TSerCom::TSerCom(int portNumber, int baudRate, uint32_t bufferSize)
    : PortNumber(portNumber),
      BaudRate(baudRate),
      InQueueSize(static_cast<int32_t>(bufferSize)),
      OutQueueSize(static_cast<int32_t>(bufferSize)),
      BufferSize(bufferSize),
      InBuffer(new uint8_t[bufferSize]),
      OutBuffer(new uint8_t[bufferSize]),
      ReadBuffer(new uint8_t[static_cast<size_t>(bufferSize) + 1]),
      UdpClient(new platform::UdpClient()) {
  UdpClient->BoundIP.clear();
  UdpClient->BoundPort = 0;
  UdpClient->Host.clear();
  UdpClient->Port = DefaultUdpPort;
}

TSerCom::~TSerCom() {
  try {
    Close();
  } catch (...) {
  }
}

// ---- Port and line ----

void TSerCom::Open() {
  // UDP mode opens nothing; zeroing the counts empties both rings whatever their heads are.
  if (UdpMode) {
    InCount = 0;
    OutCount = 0;
    return;
  }
  // Releases any previous handle before a new one is opened.
  Close();
  if (PortNumber > 256) Throw("Invalid port number");
  std::unique_ptr<platform::SerialPort> port = platform::SerialPort::Open(PortNumber);
  if (!port) Throw("Error opening port");
  PortHandle = std::move(port);
  try {
    if (!PortHandle->SetupQueues(static_cast<uint32_t>(InQueueSize), static_cast<uint32_t>(InQueueSize))) {
      Throw("Error opening port (buffer setup)");
    }
    if (!PortHandle->GetProperties()) Throw("Error reading port parameters");
    // Starts from zeroed settings, which GetLine then fills and ApplyDcb partly overwrites.
    Dcb = platform::LineSettings{};
    if (!PortHandle->GetLine(Dcb)) Throw("Error opening port (DCB Get)");
    ApplyDcb();
  } catch (...) {
    // Release the device so that the next attempt can open it.
    PortHandle.reset();
    throw;
  }
  // Set only after every step succeeded; on a throw the handle is released and this line is never
  // reached.
  PortOpen = true;
  platform::Sleep(10);
  InCount = 0;
  OutCount = 0;
}

void TSerCom::Close() {
  if (UdpMode) {
    if (UdpClient) UdpClient->Disconnect();
    return;
  }
  if (!PortOpen || !PortHandle) return;
  try {
    // If the platform close fails, the handle and PortOpen are kept, so a later Close can retry.
    if (PortHandle->Close()) {
      PortOpen = false;
      PortHandle.reset();
      platform::Sleep(10);
    }
  } catch (...) {
    PortHandle.reset();
    PortOpen = false;
  }
}

void TSerCom::SetParams(int baudRate, int parity, int stopBits, int byteSize) {
  BaudRate = baudRate;
  Parity = parity;
  StopBits = stopBits;
  ByteSize = byteSize;
  // While the port is closed, the values are only stored, and the next Open applies them.
  if (PortOpen) ApplyDcb();
}

void TSerCom::SetBaud(int baudRate) {
  BaudRate = baudRate;
  if (PortOpen) ApplyDcb();
}

void TSerCom::SetPort(int portNumber) {
  // Reopens only a port that was open, so a closed port stays closed under its new number.
  const bool wasOpen = PortOpen;
  Close();
  PortNumber = portNumber;
  if (wasOpen) Open();
}

void TSerCom::ApplyDcb() {
  if (!PortHandle) Throw("Error setting port parameters (SetCommState)");
  Dcb.BaudRate = static_cast<uint32_t>(BaudRate);
  // Only the low byte of each setting reaches the line.
  Dcb.Parity = static_cast<uint8_t>(Parity & 0xFF);
  Dcb.StopBits = static_cast<uint8_t>(StopBits & 0xFF);
  Dcb.ByteSize = static_cast<uint8_t>(ByteSize & 0xFF);
  Dcb.RtsToggle = true;
  const platform::SerialResult result = PortHandle->SetLine(Dcb);
  // On a refused setting the line is put back to 19200 baud, ignoring that result, and the error
  // names the requested rate. BaudRate keeps the refused value, so the next ApplyDcb tries it
  // again, and the time-outs are not rewritten on this path.
  if (result == platform::SerialResult::InvalidParameter) {
    Dcb.BaudRate = 19200;
    (void)PortHandle->SetLine(Dcb);
    const std::string message = "Unsupported baud rate " + std::to_string(BaudRate);
    throw TSerErr(1, message.c_str());
  }
  if (result != platform::SerialResult::Ok) Throw("Error setting port parameters (SetCommState)");
  SetTimeouts();
}

void TSerCom::SetTimeouts() {
  const uint32_t f = static_cast<uint32_t>(TimeoutFactor);
  // Per-byte multiplier: 10000 / baud + 1 ms, truncated; at least 1.
  const float m = 10000.0f / static_cast<float>(BaudRate) + 1.0f;
  uint32_t multiplier = 1;
  if (m >= 1.0f) multiplier = m < 1.0e6f ? static_cast<uint32_t>(m) : 1000000u;
  platform::CommTimeouts t;
  // With factor 1 the constants are 200, 200 and 100 ms; with factor 3 they are 600, 600 and 300.
  t.ReadIntervalTimeout = 200 * f;
  t.ReadTotalTimeoutMultiplier = multiplier;
  t.ReadTotalTimeoutConstant = 200 * f;
  t.WriteTotalTimeoutMultiplier = multiplier;
  t.WriteTotalTimeoutConstant = 100 * f;
  if (!PortHandle || !PortHandle->SetTimeouts(t)) Throw("Error setting port parameters (SetCommTimeouts)");
}

void TSerCom::SetFixedTimeouts(int ms) {
  // A negative ms wraps to a very large unsigned time-out.
  const uint32_t v = static_cast<uint32_t>(ms);
  platform::CommTimeouts t;
  t.ReadIntervalTimeout = v;
  t.ReadTotalTimeoutMultiplier = 1;
  t.ReadTotalTimeoutConstant = v;
  t.WriteTotalTimeoutMultiplier = 1;
  t.WriteTotalTimeoutConstant = v;
  if (!PortHandle || !PortHandle->SetTimeouts(t)) Throw("Error setting port parameters (SetCommTimeouts)");
}

// Only flips the flag; no port is closed and no client is activated.
bool TSerCom::SetUdpMode(bool on) {
  const bool previous = UdpMode;
  UdpMode = on;
  return previous;
}

// ---- Byte queues and transfers ----

void TSerCom::PutByte(uint8_t b) {
  // The ring holds at most BufferSize - 1 bytes. With 8192, the byte that would make OutCount 8191
  // is stored, and the next one throws.
  if (OutCount + 1 >= BufferSize) Throw("Output buffer overflow");
  OutBuffer[(OutHead + OutCount) % BufferSize] = b;
  ++OutCount;
}

void TSerCom::Write(const uint8_t* data, uint32_t len) {
  // The block replaces the ring's contents, so it must fit the ring.
  if (len >= BufferSize) Throw("Output buffer overflow");
  // Serial mode sends the old queue before it is overwritten. In UDP mode the old queue is
  // dropped, and the block stays queued until the caller's own Flush.
  if (!UdpMode) Flush();
  if (len > 0) std::memcpy(OutBuffer.get(), data, len);
  OutHead = 0;
  OutCount = len;
  if (!UdpMode) Flush();
}

void TSerCom::Flush() {
  if (OutCount == 0) return;
  // Every queued byte goes in this one transfer; the send area grows beyond
  // its usual 4096 bytes when more is queued.
  const uint32_t n = OutCount;
  std::unique_ptr<uint8_t[]> sendBuffer(new uint8_t[std::max(n, SendBufferSize)]);
  // Two copies unwrap the ring. With BufferSize 8192, OutHead 8190 and n 5, two bytes come from
  // 8190..8191 and three from index 0.
  const uint32_t first = std::min(n, BufferSize - OutHead);
  std::memcpy(sendBuffer.get(), OutBuffer.get() + OutHead, first);
  std::memcpy(sendBuffer.get() + first, OutBuffer.get(), n - first);
  // The head moves before sending, and every path below zeroes OutCount, so a failed send is never
  // retried.
  OutHead = (OutHead + n) % BufferSize;

  uint32_t written = 0;
  bool sent = false;
  try {
    sent = WriteRaw(PortHandle.get(), sendBuffer.get(), written, n);
  } catch (const TSerErr&) {
    OutCount = 0;
    throw;
  } catch (...) {
    OutCount = 0;
    Throw("Error sending data");
  }
  OutCount = 0;
  // A partial write counts as a failure.
  if (!sent || written != n) Throw("Error sending data");
}

void TSerCom::ReceiveExact(uint32_t n) {
  if (InCount >= n) return;
  const uint32_t missing = n - InCount;
  // Bytes that could not enter the ring are not fetched at all: they stay
  // with the driver, and the landing area is never overrun.
  if (static_cast<uint64_t>(InCount) + missing >= BufferSize) Throw("Error buffer overflow sending");

  uint32_t got = 0;
  bool received = false;
  try {
    // In UDP mode got is the whole datagram's length. Asking for 5 bytes and receiving a 7-byte
    // datagram therefore throws, and the datagram is lost.
    received = ReadRaw(PortHandle.get(), ReadBuffer.get(), got, missing);
  } catch (const TSerErr&) {
    throw;
  } catch (...) {
    Throw("Error recving data");
  }
  // On failure nothing is added to the ring, and any bytes already read are dropped.
  if (!received || got != missing) Throw("Error recving data");

  const uint32_t tail = (InHead + InCount) % BufferSize;
  const uint32_t first = std::min(missing, BufferSize - tail);
  std::memcpy(InBuffer.get() + tail, ReadBuffer.get(), first);
  std::memcpy(InBuffer.get(), ReadBuffer.get() + first, missing - first);
  InCount += missing;
}

uint8_t TSerCom::GetByte() {
  if (InCount == 0) Throw("No Data");
  return static_cast<uint8_t>(TryGetByte());
}

int TSerCom::TryGetByte() {
  if (InCount == 0) return -1;
  // Widened to int, so a valid byte 0..255 never collides with -1.
  const uint8_t b = InBuffer[InHead];
  InHead = (InHead + 1) % BufferSize;
  --InCount;
  return b;
}

uint32_t TSerCom::BytesWaiting() {
  uint32_t waiting = 0;
  // UDP mode always throws here, which makes ReceiveAvailable a no-op in that mode.
  if (UdpMode || !PortHandle || !PortHandle->BytesWaiting(waiting)) Throw("Error reading port");
  return waiting;
}

void TSerCom::ReceiveAvailable() {
  try {
    // A zero count returns at once. A count that would not fit throws in ReceiveExact, is
    // swallowed here, and leaves the bytes with the driver.
    ReceiveExact(BytesWaiting());
  } catch (const TSerErr&) {
  }
}

// Reads and throws away 100-byte chunks. It stops at the first shorter read or after 10 ms, and
// the unsigned tick difference survives counter wraparound.
void TSerCom::Drain() {
  const uint32_t start = platform::GetTickCount();
  uint8_t chunk[100];
  uint32_t got = 0;
  do {
    got = 0;
    try {
      ReadRaw(PortHandle.get(), chunk, got, sizeof chunk);
    } catch (...) {
      got = 0;
    }
  } while (got == sizeof chunk && platform::GetTickCount() - start < 10);
}

void TSerCom::DiscardInput() {
  // Moving the head past every held byte empties the ring.
  InHead = (InHead + InCount) % BufferSize;
  InCount = 0;
  if (UdpMode) {
    if (UdpClient) UdpClient->DiscardPending();
  } else if (PortHandle) {
    PortHandle->DiscardInput();
  }
}

bool TSerCom::WriteRaw(platform::SerialPort* handle, const uint8_t* buffer, uint32_t& written, uint32_t count) {
  if (UdpMode) return UdpSend(handle, buffer, written, count);
  written = 0;
  // With no handle the transfer fails, and Flush reports that as a send error.
  if (handle == nullptr) return false;
  return handle->Write(buffer, count, written, static_cast<uint32_t>(WaitTimeout));
}

bool TSerCom::ReadRaw(platform::SerialPort* handle, uint8_t* buffer, uint32_t& read, uint32_t count) {
  if (UdpMode) return UdpReceive(handle, buffer, read, count);
  read = 0;
  if (handle == nullptr) return false;
  return handle->Read(buffer, count, read, static_cast<uint32_t>(WaitTimeout));
}

// ---- UDP ----

bool TSerCom::ConfigureUdp(std::wstring host, int port, std::wstring boundIp) {
  // Re-targeting happens with the client inactive. UdpMode and CurrentHost are left unchanged.
  if (!UdpClient || port < 0) return false;
  UdpClient->SetActive(false);
  UdpClient->Host = platform::WideToFileName(host);
  UdpClient->Port = port;
  UdpClient->BoundIP = platform::WideToFileName(boundIp);
  UdpClient->BoundPort = 0;
  UdpClient->SetActive(true);
  return true;
}

bool TSerCom::UdpSend(platform::SerialPort*, const uint8_t* buffer, uint32_t& written, uint32_t count) {
  UdpClient->SendBuffer(buffer, count);
  // Reports every byte written once SendBuffer returns.
  written = count;
  return true;
}

bool TSerCom::UdpReceive(platform::SerialPort*, uint8_t* buffer, uint32_t& read, uint32_t count) {
  uint8_t datagram[UdpReceiveSize];
  std::string peer;
  int peerPort = 0;
  size_t k = 0;
  try {
    // Any exception is treated as nothing received.
    k = UdpClient->ReceiveBuffer(datagram, sizeof datagram, peer, peerPort, UdpReceiveWaitMs);
  } catch (...) {
    k = 0;
  }
  // This is the full datagram length, even when only count bytes are copied below.
  read = static_cast<uint32_t>(k);
  if (k == 0) return false;
  // Only the sender's address is compared with Host; its port is not checked.
  if (peer != UdpClient->Host) return false;
  // A datagram longer than the receive area arrived cut short: dropped.
  if (k > sizeof datagram) return false;
  std::memcpy(buffer, datagram, std::min<size_t>(k, count));
  return true;
}

int TSerCom::ScanNetwork(std::vector<std::wstring>& found) {
  // Sent unchanged as the discovery request.
  static constexpr uint8_t kProbe[9] = {0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA};
  // Broadcasting stays enabled after the scan.
  UdpClient->BroadcastEnabled = true;
  found.clear();
  UdpClient->Broadcast(kProbe, sizeof kProbe, DefaultUdpPort, std::string());
  const uint32_t start = platform::GetTickCount();
  // Each receive may wait up to 10 s, so one started late in the window can run past 20 s.
  // Exceptions from ReceiveBuffer are not caught here.
  while (platform::GetTickCount() - start < ScanWindowMs) {
    uint8_t reply[ScanReplySize];
    std::string peer;
    int peerPort = 0;
    const size_t k = UdpClient->ReceiveBuffer(reply, sizeof reply, peer, peerPort, ScanReceiveWaitMs);
    // A peer that replies twice is listed twice, and the returned count includes these duplicates.
    if (k > 10 && reply[0] == 0x52 && reply[1] == 0x52 && reply[2] == 0x52 && !peer.empty()) {
      // Each narrow character is widened on its own.
      found.emplace_back(peer.begin(), peer.end());
    }
  }
  return static_cast<int>(found.size());
}
