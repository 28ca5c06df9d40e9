// The child program of the harness's tests (ChildProcessTest.cpp):
//   win32_harness_child args ARG...   prints each ARG as [ARG] on a line
//   win32_harness_child exit CODE     prints "exiting CODE", ends with CODE (32 bits)
//   win32_harness_child sleep MS      sleeps, then ends with 0
//   win32_harness_child env NAME      prints NAME's value, or "(unset)"
//   win32_harness_child cwd           prints the working folder
// Anything else ends it with 2.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "args") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
    const unsigned long code = std::strtoul(argv[2], nullptr, 0);
    std::printf("exiting %lu\n", code);
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(code));
  }
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "env") == 0) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s\n", value != nullptr ? value : "(unset)");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "cwd") == 0) {
    char folder[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    std::printf("%s\n", folder);
    return 0;
  }
  std::fprintf(stderr, "usage: win32_harness_child args ARG... | exit CODE | sleep MS | env NAME | cwd\n");
  return 2;
}
