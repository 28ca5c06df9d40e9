#pragma once
// The start that RunProgram and ConsoleProgram share: a program with NUL as
// its standard input and its standard output and error caught through one
// pipe, which a thread of its own reads to the program's end.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/win32/support/ChildProcess.h"

namespace wuxwin {

class PipedProcess {
 public:
  // Starts argv[0] with the other arguments, CreateProcessW's flags, an
  // environment block (nullptr: this process's) and a working folder
  // (nullptr: this process's); throws std::runtime_error with the reason
  // when it cannot start.
  PipedProcess(const std::vector<std::wstring>& argv, DWORD flags, wchar_t* environment, const wchar_t* folder);
  // A program still running is ended (TerminateProcess).
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  DWORD Id() const { return processId_; }
  // Waits up to limitMs for the end; a program still running then is ended
  // and TimedOut set. The output is all the program wrote.
  ProgramRun Wait(DWORD limitMs);

 private:
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE readEnd_ = nullptr;
  std::string output_;
  std::thread reader_;
};

}  // namespace wuxwin
