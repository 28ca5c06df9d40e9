#pragma once
// What a console program takes from, and gives back to, the system that
// runs it.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The program's arguments, the program itself first, as wide text: on Linux
// argv decoded from UTF-8; on Windows the wide command line split as the
// system splits it (CommandLineToArgvW), so that any file name arrives whole
// whatever the code page.
std::vector<std::wstring> CommandLineArguments(int argc, char** argv);

// The exit code that carries a program's 32-bit result to its caller. On
// Windows the caller sees all 32 bits: the result itself. On Linux only the
// low byte reaches it, so a result of 0x80000000 plus 1 to 127 (a header
// error) leaves as 128 plus that code instead of reading as the code alone
// (1 would read as success); any other result is returned as it is.
int ProcessExitCode(int32_t result);

}  // namespace platform
