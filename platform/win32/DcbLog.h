#pragma once
// A seam for the tests, which run under Wine: when the environment variable
// WUX_TEST_DCB_LOG names a file, the serial port appends one line to it per
// SetCommState, with the line settings it asked for and the outcome (the
// settings it puts back after a refusal among them). When SetCommState
// refuses a record with RTS_CONTROL_TOGGLE (Wine refuses that on any
// device), it tries once more with RTS_CONTROL_DISABLE and writes that it
// did. The tests then read what the library asked of the driver. Without
// the variable nothing is written and nothing is tried again.
#include <windows.h>

#include <string>

namespace platform {

class DcbLog {
 public:
  DcbLog();
  // The variable names a file: log, and retry a refused toggle.
  bool Active() const { return !path_.empty(); }
  void SetCommState(int portNumber, const DCB& dcb, DWORD error) const;
  void RetriedWithoutToggle(int portNumber, const DCB& dcb, DWORD error) const;
  // The settings in force before a refused SetCommState, written back.
  void PutBack(int portNumber, const DCB& dcb, DWORD error) const;

 private:
  void Append(const std::string& line) const;
  std::wstring path_;
};

}  // namespace platform
