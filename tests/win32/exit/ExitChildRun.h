#pragma once
// Runs win32_exit_child.exe (child/ExitChild.cpp) with a time limit and
// reads what it said: a run that hangs is ended at the limit and fails.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace exit_win {

// A run that works ends within seconds; one that hangs is ended after this.
constexpr int RunLimitMs = 60000;

struct ChildRun {
  DWORD ExitCode = 0;
  bool TimedOut = false;
  std::string Output;
  int64_t Ms = 0;  // from the start to the end, as the test saw it

  std::vector<std::string> Lines() const;
  bool Says(const std::string& line) const;
  // N of each line "<prefix>N ms", in order.
  std::vector<int64_t> Times(const std::string& prefix) const;
  // What win32_exit_probe.dll measured from main's last step to its own
  // detach, the last: -1 when it said nothing.
  int64_t ProcessEndMs() const;
};

// Runs the child with the arguments; environment entries "NAME=value" are
// added to the test's own.
ChildRun RunChild(const std::vector<std::wstring>& args, const std::vector<std::wstring>& environment = {},
                  int limitMs = RunLimitMs);

// The text of a file; "" when there is none.
std::string ReadText(const std::wstring& path);
// Its first line.
std::string FirstLine(const std::wstring& path);


}  // namespace exit_win
