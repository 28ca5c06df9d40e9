#pragma once
// Programs the Windows tests run as child processes (CreateProcessW), as a
// user or a script starts them: arguments, working folder and environment of
// the test's choosing, standard output and error caught together, the exit
// code whole (32 bits), and a time limit after which the program is ended.
#include <windows.h>

#include <string>
#include <vector>

namespace wuxwin {

// The argument as a command line carries it, so that the child's C runtime
// (and CommandLineToArgvW) reads it back unchanged: quoted when it is empty
// or holds blanks or quotes, with the backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& argument);
// The arguments quoted and joined with blanks.
std::wstring CommandLine(const std::vector<std::wstring>& argv);

struct ProgramOptions {
  std::wstring Folder;                     // working folder; "" keeps this process's
  std::vector<std::wstring> Environment;  // "NAME=value": replaces or adds to this process's
  int LimitMs = 60000;                     // then the program is ended (TimedOut)
};

struct ProgramRun {
  DWORD ExitCode = 0;
  bool TimedOut = false;
  std::string Output;  // standard output and error as the program wrote them
  // Output cut at "\n", each line without its "\r".
  std::vector<std::string> Lines() const;
};

// Runs argv[0], a path, with the other arguments to its end or to the time
// limit. Throws std::runtime_error with the reason when it cannot start.
ProgramRun RunProgram(const std::vector<std::wstring>& argv, const ProgramOptions& options = {});

}  // namespace wuxwin
