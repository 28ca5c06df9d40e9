#pragma once
// A COM port opened through Win32 directly (\\.\COM<n>, overlapped I/O), as
// the tests' own end of a serial line: to talk to a simulated motor without
// the project's libraries, or to hold a port that a library then finds taken.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace wuxwin {

class ComPort {
 public:
  // Opens COM<number> exclusively. Throws std::runtime_error with the reason.
  explicit ComPort(int number);
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // 8 data bits, no parity, 1 stop bit at baud; no flow control, RTS held
  // off (RTS_CONTROL_DISABLE), DTR on. Throws when SetCommState refuses it.
  void Configure(DWORD baud);
  void SetTimeouts(const COMMTIMEOUTS& timeouts);
  // Empties both driver queues.
  void Purge();
  // Throws when not every byte went out.
  void Write(const std::vector<uint8_t>& bytes);
  // One read of up to count bytes: what it had when the time-outs ended it.
  // Throws when it has not ended after limitMs (time-outs that never end it).
  std::vector<uint8_t> ReadOnce(size_t count, DWORD limitMs = 10000);
  // Reads until count bytes have come or a read ends with none.
  std::vector<uint8_t> Read(size_t count);
  // Errors and queue sizes as ClearCommError reports them.
  COMSTAT Status(DWORD* errors = nullptr);

 private:
  // Waits for an overlapped operation; the bytes it moved.
  DWORD Finish(OVERLAPPED& op, BOOL started, DWORD limitMs, const char* what);

  HANDLE handle_;
  HANDLE event_;
};

}  // namespace wuxwin
