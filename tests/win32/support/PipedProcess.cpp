/*
 * Starts a child process whose standard input is NUL and whose standard output and standard error
 * share the write end of one pipe. A reader thread collects all output into output_ until the pipe
 * closes. Wait or the destructor ends the child if needed and joins the thread before output_ is
 * read. This order is required because output_ has no lock.
 */
#include "tests/win32/support/PipedProcess.h"

#include <stdexcept>

#include "tests/win32/support/Text.h"

namespace wuxwin {

PipedProcess::PipedProcess(const std::vector<std::wstring>& argv, DWORD flags, wchar_t* environment,
                           const wchar_t* folder) {
  // Handles made with these attributes can be inherited, so the child receives the pipe's write
  // end and NUL.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd_, &writeEnd, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed: " + ErrorText(GetLastError()));
  }
  // The read end is kept out of inheritance so that the child gets only the write end.
  SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::wstring commandLine = CommandLine(argv);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment,
                                      folder, &startup, &process);
  // The error is saved before the CloseHandle calls, which can overwrite the value GetLastError
  // returns.
  const DWORD error = GetLastError();
  // Only the child holds the write end now: the pipe ends with it.
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(readEnd_);
    throw std::runtime_error("cannot start " + Narrow(argv[0]) + ": " + ErrorText(error));
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  processId_ = process.dwProcessId;
  // ReadFile fails once every write end is closed, which happens when the child exits, so the
  // thread ends with the program.
  reader_ = std::thread([this] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd_, buffer, sizeof buffer, &n, nullptr) && n > 0) output_.append(buffer, n);
  });
}

PipedProcess::~PipedProcess() {
  // A child that is still running is terminated and waited for, so the pipe closes and the join
  // below can return.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  if (reader_.joinable()) reader_.join();
  CloseHandle(readEnd_);
  CloseHandle(process_);
}

// output_ is copied only after the join, when the reader thread no longer appends to it.
ProgramRun PipedProcess::Wait(DWORD limitMs) {
  ProgramRun run;
  if (WaitForSingleObject(process_, limitMs) == WAIT_TIMEOUT) {
    run.TimedOut = true;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  // A process ended by TerminateProcess reports exit code 1, the value passed to that call.
  GetExitCodeProcess(process_, &run.ExitCode);
  if (reader_.joinable()) reader_.join();
  run.Output = output_;
  return run;
}

}  // namespace wuxwin
