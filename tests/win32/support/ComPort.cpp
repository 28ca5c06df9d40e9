/*
 * Wraps one COM port handle opened for overlapped I/O, with one manual-reset event used by every
 * read and write. Write and ReadOnce each reset the event, start the operation and hand it to
 * Finish, which waits within a limit, cancels on time-out and turns any failure into
 * std::runtime_error. Read repeats ReadOnce until the count is met or a read returns nothing, so
 * the time-outs set with SetTimeouts decide when a short read ends. Two operations in flight at
 * once would share the one event.
 */
#include "tests/win32/support/ComPort.h"

#include <stdexcept>
#include <string>

#include "tests/win32/support/Text.h"

namespace wuxwin {

ComPort::ComPort(int number) {
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(number);
  // Share mode 0 keeps other openers out; FILE_FLAG_OVERLAPPED is required for the OVERLAPPED
  // reads and writes below.
  handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open COM" + std::to_string(number) + ": " + ErrorText(GetLastError()));
  }
  // Manual-reset and unsignalled; each operation resets it before starting, so a stale signal
  // cannot end a wait early.
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ComPort::~ComPort() {
  CloseHandle(event_);
  CloseHandle(handle_);
}

void ComPort::Configure(DWORD baud) {
  // Starts from the port's current state, so fields not set here keep their values.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle_, &dcb)) throw std::runtime_error("GetCommState: " + ErrorText(GetLastError()));
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if (!SetCommState(handle_, &dcb)) throw std::runtime_error("SetCommState: " + ErrorText(GetLastError()));
}

void ComPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  COMMTIMEOUTS t = timeouts;
  if (!SetCommTimeouts(handle_, &t)) throw std::runtime_error("SetCommTimeouts: " + ErrorText(GetLastError()));
}

void ComPort::Purge() {
  if (!PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT)) {
    throw std::runtime_error("PurgeComm: " + ErrorText(GetLastError()));
  }
}

DWORD ComPort::Finish(OVERLAPPED& op, BOOL started, DWORD limitMs, const char* what) {
  DWORD n = 0;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) throw std::runtime_error(std::string(what) + ": " + ErrorText(error));
    // A pending operation gets limitMs; on time-out it is cancelled and then waited for, so the
    // system no longer writes into the buffer or the OVERLAPPED once this throws.
    if (WaitForSingleObject(op.hEvent, limitMs) != WAIT_OBJECT_0) {
      CancelIo(handle_);
      GetOverlappedResult(handle_, &op, &n, TRUE);
      throw std::runtime_error(std::string(what) + " had not ended after " + std::to_string(limitMs) + " ms");
    }
  }
  // Also reached when the call completed at once; the wait then returns immediately.
  if (!GetOverlappedResult(handle_, &op, &n, TRUE)) {
    // Wine 8 reports a read that its time-outs ended as failed with
    // ERROR_TIMEOUT (the driver's STATUS_TIMEOUT, which Windows counts as a
    // success); n holds the bytes that came, as on Windows.
    const DWORD error = GetLastError();
    if (error != ERROR_TIMEOUT) throw std::runtime_error(std::string(what) + ": " + ErrorText(error));
  }
  return n;
}

void ComPort::Write(const std::vector<uint8_t>& bytes) {
  OVERLAPPED op{};
  op.hEvent = event_;
  ResetEvent(event_);
  const BOOL done = WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &op);
  const DWORD n = Finish(op, done, 10000, "WriteFile");
  if (n != bytes.size()) {
    throw std::runtime_error("WriteFile wrote " + std::to_string(n) + " of " + std::to_string(bytes.size()) + " bytes");
  }
}

std::vector<uint8_t> ComPort::ReadOnce(size_t count, DWORD limitMs) {
  std::vector<uint8_t> bytes(count);
  OVERLAPPED op{};
  op.hEvent = event_;
  ResetEvent(event_);
  const BOOL done = ReadFile(handle_, bytes.data(), static_cast<DWORD>(count), nullptr, &op);
  // Shrunk to the bytes that arrived: a read of 8 that the time-outs end after 3 returns 3 bytes.
  bytes.resize(Finish(op, done, limitMs, "ReadFile"));
  return bytes;
}

std::vector<uint8_t> ComPort::Read(size_t count) {
  std::vector<uint8_t> out;
  while (out.size() < count) {
    const std::vector<uint8_t> part = ReadOnce(count - out.size());
    // An empty read ends the loop, so the result can be shorter than count.
    if (part.empty()) break;
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

COMSTAT ComPort::Status(DWORD* errors) {
  COMSTAT status{};
  DWORD e = 0;
  // ClearCommError also clears the port's error state, so a reported error does not block later
  // I/O.
  if (!ClearCommError(handle_, &e, &status)) throw std::runtime_error("ClearCommError: " + ErrorText(GetLastError()));
  if (errors != nullptr) *errors = e;
  return status;
}

}  // namespace wuxwin
