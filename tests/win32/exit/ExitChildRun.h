#pragma once
// Runs win32_exit_child.exe (child/ExitChild.cpp) with a time limit and
// reads what it said: a run that hangs is ended at the limit and fails.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/win32/support/ChildProcess.h"

namespace exit_win {

// A run that works ends within seconds; one that hangs is ended after this.
constexpr int RunLimitMs = 60000;

// The line of the stand-in driver's report (PROF_DP_REPORT) when the
// process's end, not an unload, tore it down.
constexpr const char* AtProcessEnd = "torn down at process end";

struct ChildRun : wuxwin::ProgramRun {
  int64_t Ms = 0;  // from the start to the end, as the test saw it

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
// The first line of a text.
std::string FirstLine(const std::string& text);

}  // namespace exit_win
