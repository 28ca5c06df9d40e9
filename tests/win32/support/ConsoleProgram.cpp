#include "tests/win32/support/ConsoleProgram.h"

#include <stdexcept>

#include "tests/win32/support/PipedProcess.h"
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
  process_ = std::make_unique<PipedProcess>(argv, CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr);
}

ConsoleProgram::~ConsoleProgram() = default;

bool ConsoleProgram::Send(DWORD event, std::string& reason) {
  // An event goes to the processes of the sender's console: this process
  // joins the program's console for the moment and handles its own share.
  static const bool installed = SetConsoleCtrlHandler(SwallowEvent, TRUE) != FALSE;
  (void)installed;
  FreeConsole();
  if (!AttachConsole(process_->Id())) {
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

ProgramRun ConsoleProgram::Wait(int limitMs) { return process_->Wait(static_cast<DWORD>(limitMs)); }

}  // namespace wuxwin
