// main of the Windows test programs: GoogleTest's, with what a program under
// Wine needs before it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <io.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  // "\n" stays "\n": ctest reads the test list line by line, and a "\r"
  // would end up in every test's name.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A crash or a missing DLL ends the program with a message, not a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  WSADATA sockets;
  if (WSAStartup(MAKEWORD(2, 2), &sockets) != 0) {
    std::fprintf(stderr, "WSAStartup failed\n");
    return 1;
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
