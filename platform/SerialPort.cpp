/*
 * Serial port operations that all fail: Open gives no port, every other call returns false or
 * SerialResult::Failed, and fault injection does nothing.
 */
#include "platform/SerialPort.h"

namespace platform {

void InjectSerialFault(SerialFault, int) {}
void ClearSerialFaults() {}
// COM<n> maps to /dev/ttyS<n-1>, so COM1 gives /dev/ttyS0.
std::string ComPortPath(int portNumber) { return "/dev/ttyS" + std::to_string(portNumber - 1); }
std::unique_ptr<SerialPort> SerialPort::Open(int) { return nullptr; }
SerialPort::~SerialPort() = default;
bool SerialPort::SetupQueues(uint32_t, uint32_t) { return false; }
bool SerialPort::GetProperties() { return false; }
bool SerialPort::GetLine(LineSettings&) { return false; }
SerialResult SerialPort::SetLine(const LineSettings&) { return SerialResult::Failed; }
bool SerialPort::SetTimeouts(const CommTimeouts&) { return false; }
// The count is zeroed as well, so a caller that looks at got after a failure sees no bytes.
bool SerialPort::Read(uint8_t*, uint32_t, uint32_t& got, uint32_t) {
  got = 0;
  return false;
}
bool SerialPort::Write(const uint8_t*, uint32_t, uint32_t& written, uint32_t) {
  written = 0;
  return false;
}
bool SerialPort::BytesWaiting(uint32_t& count) {
  count = 0;
  return false;
}
bool SerialPort::Close() { return false; }

}  // namespace platform
