#include "tests/win32/support/ConsoleProgram.h"

#include <stdexcept>

#include "tests/win32/support/Text.h"

namespace wuxwin {

namespace {

// This process's own share of the events it sends: handled, so that it
// goes on. A handler routine, unlike the ignore flag, is not inherited by
// the programs the process starts later.
BOOL WINAPI SwallowEvent(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

ConsoleProgram::ConsoleProgram(const std::vector<std::wstring>& argv) {
  if (argv.empty()) throw std::invalid_argument("ConsoleProgram: no program");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd_, &writeEnd, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed: " + ErrorText(GetLastError()));
  }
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
  const BOOL started = CreateProcessW(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                                      &process);
  const DWORD error = GetLastError();
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(readEnd_);
    throw std::runtime_error("cannot start " + Narrow(argv[0]) + ": " + ErrorText(error));
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  processId_ = process.dwProcessId;
  reader_ = std::thread([this] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd_, buffer, sizeof buffer, &n, nullptr) && n > 0) output_.append(buffer, n);
  });
}

ConsoleProgram::~ConsoleProgram() {
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  if (reader_.joinable()) reader_.join();
  CloseHandle(readEnd_);
  CloseHandle(process_);
}

bool ConsoleProgram::Send(DWORD event, std::string& reason) {
  // An event goes to the processes of the sender's console: this process
  // joins the program's console for the moment and handles its own share.
  static const bool installed = SetConsoleCtrlHandler(SwallowEvent, TRUE) != FALSE;
  (void)installed;
  FreeConsole();
  if (!AttachConsole(processId_)) {
    reason = "AttachConsole: " + ErrorText(GetLastError());
    return false;
  }
  const bool sent = GenerateConsoleCtrlEvent(event, 0) != FALSE;
  if (!sent) reason = "GenerateConsoleCtrlEvent: " + ErrorText(GetLastError());
  // The handlers run on threads that the console starts: this process's
  // share arrives before it leaves the console.
  Sleep(200);
  FreeConsole();
  return sent;
}

ProgramRun ConsoleProgram::Wait(int limitMs) {
  ProgramRun run;
  if (WaitForSingleObject(process_, static_cast<DWORD>(limitMs)) == WAIT_TIMEOUT) {
    run.TimedOut = true;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  GetExitCodeProcess(process_, &run.ExitCode);
  if (reader_.joinable()) reader_.join();
  run.Output = output_;
  return run;
}

}  // namespace wuxwin
