/*
 * Converts arguments to wide text and maps results onto exit statuses.
 */
#include "platform/Process.h"

#include "platform/Text.h"

namespace platform {

std::vector<std::wstring> CommandLineArguments(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(FileNameToWide(argv[i]));
  return args;
}

int ProcessExitCode(int32_t result) {
  // INT32_MIN+9 gives code 9, so the result is 137; other results pass through unchanged.
  const int64_t code = static_cast<int64_t>(result) - INT32_MIN;
  if (code >= 1 && code <= 127) return 128 + static_cast<int>(code);
  return result;
}

}  // namespace platform
