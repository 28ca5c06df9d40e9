#pragma once
// A serial line as a Windows COM port behaves: opened exclusively by its port
// number, raw, with line settings given by number and read/write time-outs
// counted the Windows way (an interval between two bytes, and a total of
// multiplier x count + constant). On Windows it is the COM port itself,
// driven with overlapped transfers; on Linux a tty made to behave like one.
// The transport sees nothing else of the operating system's serial API.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Line settings with the Windows DCB codes: Parity 0 none, 1 odd, 2 even,
// 3 mark, 4 space; StopBits 0 one, 1 one and a half, 2 two; ByteSize 5..8.
struct LineSettings {
  uint32_t BaudRate = 9600;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;
  uint8_t StopBits = 0;
  // RTS raised while sending only (RS-485 direction control), where the
  // driver supports it.
  bool RtsToggle = false;
};

// Time-outs in milliseconds, as COMMTIMEOUTS counts them. A zero interval
// means no interval limit; a zero multiplier and constant mean no total limit.
struct CommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};

enum class SerialResult {
  Ok,
  InvalidParameter,  // a setting the line cannot take (a baud rate without a constant, ...)
  Failed,            // any other failure
};

// Test hooks: make the next `times` calls of one operation fail as a device
// or driver could, where a pseudo-terminal never fails by itself.
enum class SerialFault {
  Open,
  SetupQueues,
  GetProperties,
  GetLine,
  SetLine,          // refused as a failure other than an invalid parameter
  SetTimeouts,
  Read,
  Write,
  BytesWaiting,
  Close,
  Count
};
void InjectSerialFault(SerialFault fault, int times = 1);
void ClearSerialFaults();

// The device path of COM port n. Windows: "\\.\COM<n>". Linux:
// "$WUX_COM_DIR/COM<n>" when that environment variable is set and not empty
// (whatever it names), else "/dev/ttyS<n-1>".
std::string ComPortPath(int portNumber);

// Why COM port n gave no connection, as one line
// "Port COM<n> is <path>: <reason>", found afterwards by opening the device
// as SerialPort::Open does. The reasons: "held by another program", "no such
// device" (a dangling link too), "no permission; ..." with what to do (Linux),
// "not a serial device", "opened, but no motor answered" (it opens, or this
// process holds it open already), else the system's text for the error.
std::string DescribePortProblem(int portNumber);

class SerialPort {
 public:
  // Opens COM port n exclusively: on Windows with CreateFileW for
  // overlapped transfers; on Linux without a controlling terminal, with
  // TIOCEXCL and an exclusive flock, non-blocking and raw. Null when it
  // cannot be opened.
  static std::unique_ptr<SerialPort> Open(int portNumber);

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();  // closes the device if Close did not

  // Driver queue sizes (SetupComm); a tty has fixed queues, so on Linux
  // only the hook fails.
  bool SetupQueues(uint32_t inSize, uint32_t outSize);
  // Checks that the device is a serial line (GetCommProperties).
  bool GetProperties();
  // Reads the current line settings (GetCommState); on Windows the whole
  // record is kept, and SetLine changes only the fields LineSettings names.
  bool GetLine(LineSettings& line);
  // Writes the line settings (SetCommState); the line keeps its previous
  // settings when refused.
  SerialResult SetLine(const LineSettings& line);
  bool SetTimeouts(const CommTimeouts& timeouts);
  const CommTimeouts& Timeouts() const { return timeouts_; }

  // One read of exactly `count` bytes: returns when all arrived, when a
  // time-out ends it, or after waitLimitMs at the latest (on Windows the
  // transfer is then cancelled). got holds the bytes read (fewer than count
  // on a time-out). False on a device error.
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got, uint32_t waitLimitMs);
  // One write of `count` bytes, bounded by the write time-outs and waitLimitMs.
  bool Write(const uint8_t* buffer, uint32_t count, uint32_t& written, uint32_t waitLimitMs);
  // Bytes received and not yet read (ClearCommError).
  bool BytesWaiting(uint32_t& count);
  // Throws away what the driver has received and nobody has read yet
  // (PurgeComm with PURGE_RXCLEAR).
  bool DiscardInput();
  // Closes the device; false (and still open) when closing failed.
  bool Close();

  // The system's handle of the open device as a number (the descriptor on
  // Linux, the HANDLE on Windows), for tests that look at the line beneath.
  intptr_t SystemHandle() const;

 private:
  struct TDevice;  // the open device and what its transfers need
  explicit SerialPort(std::unique_ptr<TDevice> device);
  std::unique_ptr<TDevice> device_;
  CommTimeouts timeouts_{};
};

}  // namespace platform
