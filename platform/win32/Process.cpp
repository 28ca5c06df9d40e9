/*
 * Takes the program's arguments from the system's wide command line as CommandLineToArgvW splits
 * it, ignoring argc and argv. The exit code passes through unchanged.
 */
#include "platform/Process.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

std::vector<std::wstring> CommandLineArguments(int, char**) {
  std::vector<std::wstring> args;
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (split == nullptr) return args;
  for (int i = 0; i < count; ++i) args.emplace_back(split[i]);
  ::LocalFree(split);
  return args;
}

int ProcessExitCode(int32_t result) { return result; }

}  // namespace platform
