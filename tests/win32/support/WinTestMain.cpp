// main of the Windows test programs: GoogleTest's, with what a program under
// Wine needs before it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <io.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdio>

namespace {

// An exception that nothing handles, on any thread, ends the program at once
// with the exception's code. Wine would start its debugger instead, and the
// program could end as if nothing had happened (exit code 0), for instance
// when a thread crashes while the main thread is about to return.
LONG WINAPI EndOnUnhandledException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  std::fprintf(stderr, "unhandled exception 0x%08lX at %p on thread %lu: the program ends\n",
               static_cast<unsigned long>(code), exception->ExceptionRecord->ExceptionAddress,
               static_cast<unsigned long>(GetCurrentThreadId()));
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  // "\n" stays "\n": ctest reads the test list line by line, and a "\r"
  // would end up in every test's name.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A crash or a missing DLL ends the program with a message, not a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&EndOnUnhandledException);
  WSADATA sockets;
  if (WSAStartup(MAKEWORD(2, 2), &sockets) != 0) {
    std::fprintf(stderr, "WSAStartup failed\n");
    return 1;
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
