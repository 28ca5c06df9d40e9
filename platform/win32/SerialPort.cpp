// The COM port through the system's serial calls: CreateFileW on \\.\COM<n>
// with overlapped transfers, SetupComm, GetCommProperties, GetCommState and
// SetCommState, SetCommTimeouts, ReadFile and WriteFile waited for with a
// bound, ClearCommError and PurgeComm.
#include "platform/SerialPort.h"

#include <windows.h>

#include <string>

#include "platform/SerialFaults.h"
#include "platform/win32/DcbLog.h"
#include "platform/win32/Shared.h"

namespace platform {

// The open port, its record of line settings as the system gave it, and
// one manual-reset event for each direction of the overlapped transfers.
struct SerialPort::TDevice {
  HANDLE Port = INVALID_HANDLE_VALUE;
  HANDLE ReadEvent = nullptr;
  HANDLE WriteEvent = nullptr;
  // Marks the port as held by this process (see HeldMarkName).
  HANDLE HeldMark = nullptr;
  DCB Dcb{};
  int PortNumber = 0;

  ~TDevice() {
    if (Port != INVALID_HANDLE_VALUE) ::CloseHandle(Port);
    if (ReadEvent != nullptr) ::CloseHandle(ReadEvent);
    if (WriteEvent != nullptr) ::CloseHandle(WriteEvent);
    if (HeldMark != nullptr) ::CloseHandle(HeldMark);
  }
};

namespace {

std::wstring WidePath(int portNumber) {
  const std::string path = ComPortPath(portNumber);
  return std::wstring(path.begin(), path.end());
}

// A port that this process holds open refuses a second opening as another
// program's would. So that the reason for a failed connection can tell them
// apart (also from another module of the process, which has code of its
// own), each open port is marked with a named event of this process.
std::wstring HeldMarkName(int portNumber) {
  return L"Local\\wux-com-held-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(portNumber);
}

bool HeldByThisProcess(int portNumber) {
  const HANDLE mark = ::OpenEventW(SYNCHRONIZE, FALSE, HeldMarkName(portNumber).c_str());
  if (mark == nullptr) return false;
  ::CloseHandle(mark);
  return true;
}

HANDLE OpenPort(int portNumber) {
  ::SetLastError(ERROR_SUCCESS);
  return ::CreateFileW(WidePath(portNumber).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}


// A transfer that its time-outs ended is complete, with the bytes it moved:
// Windows reports it as a success, Wine 8 as failed with ERROR_TIMEOUT (the
// driver's STATUS_TIMEOUT) when no byte moved, the count filled in all the
// same.
bool EndedByTimeouts() { return ::GetLastError() == ERROR_TIMEOUT; }

// One overlapped transfer, waited for up to waitLimitMs; a transfer that
// takes longer is cancelled. done: the bytes moved. False on a failure of
// the device; true also when the time-outs or the wait ended it with part
// of the bytes or none.
template <class Start>
bool Transfer(HANDLE port, HANDLE event, uint32_t waitLimitMs, uint32_t& done, Start start) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ::ResetEvent(event);
  ::SetLastError(ERROR_SUCCESS);
  DWORD moved = 0;
  if (!start(&overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    if (::WaitForSingleObject(event, waitLimitMs) != WAIT_OBJECT_0) {
      // Given up: the transfer is ended before its record and buffer go,
      // keeping what it brought until then.
      ::CancelIo(port);
      const BOOL ended = ::GetOverlappedResult(port, &overlapped, &moved, TRUE);
      if (!ended && ::GetLastError() != ERROR_OPERATION_ABORTED && !EndedByTimeouts()) return false;
      done = moved;
      return true;
    }
  }
  ::SetLastError(ERROR_SUCCESS);
  if (!::GetOverlappedResult(port, &overlapped, &moved, FALSE) && !EndedByTimeouts()) return false;
  done = moved;
  return true;
}

}  // namespace

std::string ComPortPath(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

std::string PortProblem(int portNumber) {
  constexpr const char* NoMotor = "opened, but no motor answered";
  const HANDLE port = OpenPort(portNumber);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    switch (error) {
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_BUSY:
        return HeldByThisProcess(portNumber) ? NoMotor : "held by another program";
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return "no such device";
      default:
        return SystemMessage(error, true);
    }
  }
  // A serial line has the properties of one: the port code reads them next.
  COMMPROP properties{};
  const bool serial = ::GetCommProperties(port, &properties) != FALSE;
  ::CloseHandle(port);
  return serial ? NoMotor : "not a serial device";
}

std::unique_ptr<SerialPort> SerialPort::Open(int portNumber) {
  if (TakeSerialFault(SerialFault::Open)) {
    ::SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  auto device = std::make_unique<TDevice>();
  device->PortNumber = portNumber;
  device->Port = OpenPort(portNumber);
  if (device->Port == INVALID_HANDLE_VALUE) return nullptr;
  device->ReadEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  device->WriteEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (device->ReadEvent == nullptr || device->WriteEvent == nullptr) return nullptr;
  device->HeldMark = ::CreateEventW(nullptr, TRUE, FALSE, HeldMarkName(portNumber).c_str());
  return std::unique_ptr<SerialPort>(new SerialPort(std::move(device)));
}

SerialPort::SerialPort(std::unique_ptr<TDevice> device) : device_(std::move(device)) {}

SerialPort::~SerialPort() = default;

intptr_t SerialPort::SystemHandle() const { return reinterpret_cast<intptr_t>(device_->Port); }

bool SerialPort::SetupQueues(uint32_t inSize, uint32_t outSize) {
  if (TakeSerialFault(SerialFault::SetupQueues)) return false;
  ::SetLastError(ERROR_SUCCESS);
  return ::SetupComm(device_->Port, inSize, outSize) != FALSE;
}

bool SerialPort::GetProperties() {
  if (TakeSerialFault(SerialFault::GetProperties)) return false;
  COMMPROP properties{};
  ::SetLastError(ERROR_SUCCESS);
  return ::GetCommProperties(device_->Port, &properties) != FALSE;
}

bool SerialPort::GetLine(LineSettings& line) {
  if (TakeSerialFault(SerialFault::GetLine)) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ::SetLastError(ERROR_SUCCESS);
  if (!::GetCommState(device_->Port, &dcb)) return false;
  device_->Dcb = dcb;
  line.BaudRate = dcb.BaudRate;
  line.ByteSize = dcb.ByteSize;
  line.Parity = dcb.Parity;
  line.StopBits = dcb.StopBits;
  line.RtsToggle = dcb.fRtsControl == RTS_CONTROL_TOGGLE;
  return true;
}

SerialResult SerialPort::SetLine(const LineSettings& line) {
  if (TakeSerialFault(SerialFault::SetLine)) return SerialResult::Failed;
  DCB dcb = device_->Dcb;
  dcb.BaudRate = line.BaudRate;
  dcb.ByteSize = line.ByteSize;
  dcb.Parity = line.Parity;
  dcb.StopBits = line.StopBits;
  if (line.RtsToggle) dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  const DcbLog log;
  ::SetLastError(ERROR_SUCCESS);
  BOOL set = ::SetCommState(device_->Port, &dcb);
  DWORD error = set ? ERROR_SUCCESS : ::GetLastError();
  if (log.Active()) {
    log.SetCommState(device_->PortNumber, dcb, error);
    if (!set && dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
      dcb.fRtsControl = RTS_CONTROL_DISABLE;
      ::SetLastError(ERROR_SUCCESS);
      set = ::SetCommState(device_->Port, &dcb);
      error = set ? ERROR_SUCCESS : ::GetLastError();
      log.RetriedWithoutToggle(device_->PortNumber, dcb, error);
    }
  }
  if (set) {
    device_->Dcb = dcb;
    return SerialResult::Ok;
  }
  // SetCommState sets the line step by step (speed, byte format, flow
  // control, ...) and stops at the step the driver refuses, keeping the
  // steps before it: the settings in force before are put back.
  DCB previous = device_->Dcb;
  ::SetLastError(ERROR_SUCCESS);
  const BOOL putBack = ::SetCommState(device_->Port, &previous);
  if (log.Active()) log.PutBack(device_->PortNumber, previous, putBack ? ERROR_SUCCESS : ::GetLastError());
  return error == ERROR_INVALID_PARAMETER ? SerialResult::InvalidParameter : SerialResult::Failed;
}

bool SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
  if (TakeSerialFault(SerialFault::SetTimeouts)) return false;
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
  t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
  t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
  t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
  t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
  ::SetLastError(ERROR_SUCCESS);
  if (!::SetCommTimeouts(device_->Port, &t)) return false;
  timeouts_ = timeouts;
  return true;
}

bool SerialPort::Read(uint8_t* buffer, uint32_t count, uint32_t& got, uint32_t waitLimitMs) {
  got = 0;
  if (TakeSerialFault(SerialFault::Read)) return false;
  if (count == 0) return true;
  return Transfer(device_->Port, device_->ReadEvent, waitLimitMs, got, [&](OVERLAPPED* overlapped) {
    return ::ReadFile(device_->Port, buffer, count, nullptr, overlapped) != FALSE;
  });
}

bool SerialPort::Write(const uint8_t* buffer, uint32_t count, uint32_t& written, uint32_t waitLimitMs) {
  written = 0;
  if (TakeSerialFault(SerialFault::Write)) return false;
  if (count == 0) return true;
  return Transfer(device_->Port, device_->WriteEvent, waitLimitMs, written, [&](OVERLAPPED* overlapped) {
    return ::WriteFile(device_->Port, buffer, count, nullptr, overlapped) != FALSE;
  });
}

bool SerialPort::BytesWaiting(uint32_t& count) {
  count = 0;
  if (TakeSerialFault(SerialFault::BytesWaiting)) return false;
  DWORD errors = 0;
  COMSTAT status{};
  ::SetLastError(ERROR_SUCCESS);
  if (!::ClearCommError(device_->Port, &errors, &status)) return false;
  count = status.cbInQue;
  return true;
}

bool SerialPort::DiscardInput() { return ::PurgeComm(device_->Port, PURGE_RXCLEAR) != FALSE; }

bool SerialPort::Close() {
  if (TakeSerialFault(SerialFault::Close)) return false;
  if (device_->Port == INVALID_HANDLE_VALUE) return true;
  ::SetLastError(ERROR_SUCCESS);
  if (!::CloseHandle(device_->Port)) return false;
  device_->Port = INVALID_HANDLE_VALUE;
  if (device_->HeldMark != nullptr) {
    ::CloseHandle(device_->HeldMark);
    device_->HeldMark = nullptr;
  }
  return true;
}

}  // namespace platform
