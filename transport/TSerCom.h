#pragma once
// The byte stream to one device: a serial COM port or a UDP client, with an
// output ring that requests are queued in, an input ring that replies are
// collected in, and time-outs derived from the baud rate. Every failure is
// thrown as TSerErr. Also finds devices on the local network by broadcast.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/AnsiString.h"
#include "platform/Relaxed.h"
#include "platform/SerialPort.h"
#include "platform/UdpClient.h"
#include "transport/TSerErr.h"

class TSerCom {
 public:
  // Opens nothing; UDP client aimed nowhere (port 47100, inactive).
  TSerCom(int portNumber, int baudRate, uint32_t bufferSize = 8192);
  TSerCom(const TSerCom&) = delete;
  TSerCom& operator=(const TSerCom&) = delete;
  virtual ~TSerCom();

  // ---- Port and line ----
  // Serial: (re)opens the COM port and empties both rings' counts.
  // UDP: empties both rings' counts only.
  void Open();
  // Serial: closes the COM port, never throws. UDP: disconnects the client.
  void Close();
  void SetParams(int baudRate, int parity, int stopBits, int byteSize);
  void SetBaud(int baudRate);
  void SetPort(int portNumber);
  // Writes the stored line settings (falls back to 19200 baud on a refused
  // setting), then the baud-rate time-outs.
  void ApplyDcb();
  void SetTimeouts();
  void SetFixedTimeouts(int ms);
  void SetTimeoutFactor(int factor) { TimeoutFactor = factor; }
  int GetTimeoutFactor() const { return TimeoutFactor; }
  // Returns the previous value.
  bool SetUdpMode(bool on);
  bool IsUdpMode() const { return UdpMode; }
  uint32_t GetInCount() const { return InCount; }
  uint32_t GetOutCount() const { return OutCount; }
  AnsiString GetCurrentHost() const { return CurrentHost; }

  // ---- Byte queues and transfers ----
  void PutByte(uint8_t b);
  // Replaces the output ring's contents with the block; serial mode first
  // sends what is queued, then sends the block.
  void Write(const uint8_t* data, uint32_t len);
  // Sends every queued byte in one transfer.
  void Flush();
  // Makes the input ring hold at least n bytes, reading the missing count in
  // one transfer.
  void ReceiveExact(uint32_t n);
  uint8_t GetByte();
  // The oldest input byte 0..255, or -1 when the input ring is empty.
  int TryGetByte();
  // Bytes the serial driver holds in its input queue.
  uint32_t BytesWaiting();
  // Tops the input ring up to what the serial driver holds; never throws.
  void ReceiveAvailable();
  // Discards pending UDP input; never throws.
  void Drain();
  // A request starts clean: drops what the input ring holds and what the
  // serial driver or the UDP socket has received and nobody asked for
  // (without waiting for more); never throws.
  void DiscardInput();

  // ---- UDP ----
  // Re-targets the client; false without a client or with a negative port.
  bool ConfigureUdp(std::wstring host, int port, std::wstring boundIp);
  // Sends count bytes as one datagram to Host:Port; written := count.
  bool UdpSend(platform::SerialPort* handle, const uint8_t* buffer, uint32_t& written, uint32_t count);
  // Takes one datagram within 200 ms; true only when it came from Host.
  // read := the datagram's full length.
  bool UdpReceive(platform::SerialPort* handle, uint8_t* buffer, uint32_t& read, uint32_t count);
  // Broadcasts a read of register 1 at address 255 and collects the senders
  // of the replies for 20 s; returns how many were found.
  int ScanNetwork(std::vector<std::wstring>& found);

  // true while the COM port is open; always false in UDP mode. The worker
  // thread looks at it, and at the two byte counts, while a caller uses the
  // transport.
  platform::Relaxed<bool> PortOpen{false};

 public:
  // One transfer: a datagram in UDP mode, a single write / read on the line
  // otherwise.
  bool WriteRaw(platform::SerialPort* handle, const uint8_t* buffer, uint32_t& written, uint32_t count);
  bool ReadRaw(platform::SerialPort* handle, uint8_t* buffer, uint32_t& read, uint32_t count);

  // ---- Fields ----
  // The open COM port; null when none is open, and always in UDP mode.
  std::unique_ptr<platform::SerialPort> PortHandle;
  platform::LineSettings Dcb;
  int32_t PortNumber;
  int32_t BaudRate;
  int32_t Parity = 0;
  int32_t StopBits = 0;
  int32_t ByteSize = 8;
  int32_t InQueueSize;
  int32_t OutQueueSize;
  // Longest wait for one transfer, ms.
  int32_t WaitTimeout = 2000;
  uint32_t BufferSize;
  std::unique_ptr<uint8_t[]> InBuffer;
  std::unique_ptr<uint8_t[]> OutBuffer;
  std::unique_ptr<uint8_t[]> ReadBuffer;  // BufferSize + 1 bytes
  platform::Relaxed<uint32_t> InCount{0};
  platform::Relaxed<uint32_t> OutCount{0};
  uint32_t InHead = 0;
  uint32_t OutHead = 0;
  int32_t TimeoutFactor = 1;
  bool UdpMode = false;
  AnsiString CurrentHost;
  std::unique_ptr<platform::UdpClient> UdpClient;

  static constexpr uint32_t SendBufferSize = 4096;
  static constexpr int UdpReceiveSize = 256;
  static constexpr int UdpReceiveWaitMs = 200;
  static constexpr int DefaultUdpPort = 47100;
  static constexpr uint32_t ScanWindowMs = 20000;
  static constexpr int ScanReceiveWaitMs = 10000;
  static constexpr int ScanReplySize = 19;
};
