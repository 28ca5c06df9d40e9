/*
 * Runs win32_exit_child.exe from the test's own folder with the given arguments, environment and
 * limit, times the whole run, and reads the child's output lines back through the ChildRun
 * helpers.
 */
#include "tests/win32/exit/ExitChildRun.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Timing.h"
#include "tests/win32/support/Paths.h"

namespace exit_win {

bool ChildRun::Says(const std::string& line) const {
  for (const std::string& l : Lines()) {
    if (l == line) return true;
  }
  return false;
}

std::vector<int64_t> ChildRun::Times(const std::string& prefix) const {
  std::vector<int64_t> times;
  for (const std::string& l : Lines()) {
    // A line counts only with at least one character between the prefix and " ms"; for "free: 12
    // ms" with prefix "free: ", stoll parses "12 ms" and stops at the space, giving 12.
    if (l.rfind(prefix, 0) == 0 && l.size() > prefix.size() + 3 && l.substr(l.size() - 3) == " ms") {
      times.push_back(std::stoll(l.substr(prefix.size())));
    }
  }
  return times;
}

int64_t ChildRun::ProcessEndMs() const {
  const std::vector<int64_t> times = Times("process end: ");
  return times.empty() ? -1 : times.back();
}

ChildRun RunChild(const std::vector<std::wstring>& args, const std::vector<std::wstring>& environment,
                  int limitMs) {
  std::vector<std::wstring> argv{wuxwin::OwnFolder() + L"\\win32_exit_child.exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  wuxwin::ProgramOptions options;
  options.Environment = environment;
  options.LimitMs = limitMs;
  const auto start = wuxtest::Clock::now();
  const wuxwin::ProgramRun run = wuxwin::RunProgram(argv, options);
  ChildRun out;
  out.Ms = wuxtest::MsSince(start);
  // Copies the run's results into the base part only, so Ms keeps the time measured here.
  static_cast<wuxwin::ProgramRun&>(out) = run;
  return out;
}

std::string ReadText(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) {
  // With no '\n' the whole text is returned.
  return text.substr(0, text.find('\n'));
}

}  // namespace exit_win
