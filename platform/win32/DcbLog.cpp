/*
 * Writes test log lines about SetCommState calls to the file named by the environment variable
 * WUX_TEST_DCB_LOG. The constructor reads the variable once into path_, and Active reports whether
 * it named anything. Each of the three writers formats the port number, every line setting of the
 * DCB and the outcome, then hands the line to Append. Append opens the file, writes one line and
 * closes it again, so no handle outlives a call.
 */
#include "platform/win32/DcbLog.h"

namespace platform {

namespace {

// The fields come in a fixed order, joined by single spaces with none in front.
std::string Fields(const DCB& d) {
  std::string s;
  const auto field = [&s](const char* name, unsigned long value) {
    if (!s.empty()) s += ' ';
    s += name;
    s += '=';
    s += std::to_string(value);
  };
  field("BaudRate", d.BaudRate);
  field("ByteSize", d.ByteSize);
  field("Parity", d.Parity);
  field("StopBits", d.StopBits);
  field("fBinary", d.fBinary);
  field("fParity", d.fParity);
  field("fOutxCtsFlow", d.fOutxCtsFlow);
  field("fOutxDsrFlow", d.fOutxDsrFlow);
  field("fDtrControl", d.fDtrControl);
  field("fDsrSensitivity", d.fDsrSensitivity);
  field("fTXContinueOnXoff", d.fTXContinueOnXoff);
  field("fOutX", d.fOutX);
  field("fInX", d.fInX);
  field("fErrorChar", d.fErrorChar);
  field("fNull", d.fNull);
  field("fRtsControl", d.fRtsControl);
  field("fAbortOnError", d.fAbortOnError);
  field("XonLim", d.XonLim);
  field("XoffLim", d.XoffLim);
  // The character fields go through unsigned char, so a byte above 127 prints as 128 to 255 rather
  // than as a sign-extended huge number.
  field("XonChar", static_cast<unsigned char>(d.XonChar));
  field("XoffChar", static_cast<unsigned char>(d.XoffChar));
  field("ErrorChar", static_cast<unsigned char>(d.ErrorChar));
  field("EofChar", static_cast<unsigned char>(d.EofChar));
  field("EvtChar", static_cast<unsigned char>(d.EvtChar));
  return s;
}

std::string Outcome(DWORD error) {
  // Error 87, for example, gives "refused, error 87".
  return error == ERROR_SUCCESS ? "accepted" : "refused, error " + std::to_string(error);
}

}  // namespace

DcbLog::DcbLog() {
  // Asked with no buffer, the call returns the room needed including the terminating null, and 0
  // when the variable is unset.
  const DWORD n = ::GetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", nullptr, 0);
  // An unset variable gives 0 and an empty one gives 1; either way path_ stays empty and Active is
  // false.
  if (n <= 1) return;
  path_.resize(n);
  const DWORD got = ::GetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", path_.data(), n);
  // On success got is the length without the null, for example 6 for C:\log with n 7. A value that
  // grew between the two calls returns a size of at least n, and the path is then dropped.
  path_.resize(got < n ? got : 0);
}

void DcbLog::SetCommState(int portNumber, const DCB& dcb, DWORD error) const {
  Append("SetCommState COM" + std::to_string(portNumber) + " " + Fields(dcb) + ": " + Outcome(error));
}

void DcbLog::RetriedWithoutToggle(int portNumber, const DCB& dcb, DWORD error) const {
  Append("SetCommState COM" + std::to_string(portNumber) +
         " retried once with fRtsControl=0 (RTS_CONTROL_DISABLE) in place of RTS_CONTROL_TOGGLE (test seam) " +
         Fields(dcb) + ": " + Outcome(error));
}

void DcbLog::PutBack(int portNumber, const DCB& dcb, DWORD error) const {
  Append("SetCommState COM" + std::to_string(portNumber) + " putting back the settings before the refusal " +
         Fields(dcb) + ": " + Outcome(error));
}

void DcbLog::Append(const std::string& line) const {
  // OPEN_ALWAYS creates the file on the first line, FILE_APPEND_DATA puts each write at its end,
  // and the sharing lets the tests read it meanwhile.
  const HANDLE file = ::CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace platform
