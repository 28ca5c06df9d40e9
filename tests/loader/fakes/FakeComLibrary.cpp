// A stand-in for the communication library with the exports the loader looks
// up; a build with OMIT_<name> lacks that export. It records what the loader
// called and answers the link test as a test tells it to (Fake* functions).
// The exports the loader binds are __stdcall, as the library's own (on
// Windows the DLL is linked with --kill-at, so they keep their plain names).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Stdcall.h"

#if defined(_WIN32)
#include <windows.h>
// Exports each function under its C name so the loader can look it up by that name.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
// The attribute keeps the symbol visible outside the shared object whatever the build's default
// visibility.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
// These counters and last arguments are read through the Fake* getters. FakeReset clears them all
// but leaves Version as it is.
int SetCacheCalls = 0;
int LastCacheArg = -1;
int ConfigureCalls = 0;
int ConfigureArgs[4] = {};
int EthernetCalls = 0;
std::wstring EthernetAddress;
// The 1-based read number from which GetRegister succeeds. For example, with 3 the first two reads
// fail and the third and later ones succeed.
int AnswerOnRead = 1;  // 0: never
std::vector<int> ReadAddresses;
std::vector<int> ReadRegisters;
// The text that GetDLLVersion copies out, replaced by FakeSetVersion.
char Version[64] = "V9.99.999";
}  // namespace

FAKE_EXPORT void FakeReset(int answerOnRead) {
  SetCacheCalls = 0;
  LastCacheArg = -1;
  ConfigureCalls = 0;
  std::memset(ConfigureArgs, 0, sizeof ConfigureArgs);
  EthernetCalls = 0;
  EthernetAddress.clear();
  AnswerOnRead = answerOnRead;
  ReadAddresses.clear();
  ReadRegisters.clear();
}
FAKE_EXPORT void FakeSetVersion(const char* text) {
  // At most 63 bytes are copied, so the last byte, zero from the initializer, is never overwritten
  // and the text stays terminated.
  std::strncpy(Version, text, sizeof Version - 1);
}
FAKE_EXPORT int FakeSetCacheCalls() { return SetCacheCalls; }
FAKE_EXPORT int FakeLastCacheArg() { return LastCacheArg; }
FAKE_EXPORT int FakeConfigureCalls() { return ConfigureCalls; }
// Index 0 to 3 selects ComPort, MotorAddress, Reserved and SlaveAddress, in that order.
FAKE_EXPORT int FakeConfigureArg(int i) { return ConfigureArgs[i]; }
FAKE_EXPORT int FakeEthernetCalls() { return EthernetCalls; }
// The pointer refers to the stored string and holds only until ConfigureEthernet or FakeReset
// changes it.
FAKE_EXPORT const wchar_t* FakeEthernetAddress() { return EthernetAddress.c_str(); }
FAKE_EXPORT int FakeReads() { return static_cast<int>(ReadAddresses.size()); }
// at() throws for an index beyond the reads recorded so far.
FAKE_EXPORT int FakeReadAddress(int i) { return ReadAddresses.at(static_cast<size_t>(i)); }
FAKE_EXPORT int FakeReadRegister(int i) { return ReadRegisters.at(static_cast<size_t>(i)); }

#ifndef OMIT_GetDLLVersion
FAKE_EXPORT int __stdcall GetDLLVersion(char* Buffer, int* Length) {
  std::strcpy(Buffer, Version);
  *Length = static_cast<int>(std::strlen(Version));
  return 1;
}
#endif
#ifndef OMIT_setCacheStatus
// Records the call count and the last argument as 1 or 0.
FAKE_EXPORT int __stdcall setCacheStatus(bool KeepPortOpen) {
  ++SetCacheCalls;
  LastCacheArg = KeepPortOpen ? 1 : 0;
  return 1;
}
#endif
#ifndef OMIT_GetRegister
// The address and register are logged before the answer is decided, so failed attempts are counted
// by FakeReads too.
FAKE_EXPORT int __stdcall GetRegister(int Address, int Register, int32_t* Value) {
  ReadAddresses.push_back(Address);
  ReadRegisters.push_back(Register);
  // A failed read returns 0 without touching Value.
  if (AnswerOnRead == 0 || static_cast<int>(ReadAddresses.size()) < AnswerOnRead) return 0;
  *Value = 1;
  return 1;
}
#endif
#ifndef OMIT_GetNetXRegister
// These exports, ReadRegister and ReadNetXRegister answer 0; every other command export answers 1.
FAKE_EXPORT int __stdcall GetNetXRegister(int, int32_t*) { return 0; }
#endif
#ifndef OMIT_PutNetXRegister
FAKE_EXPORT int __stdcall PutNetXRegister(int, int) { return 0; }
#endif
#ifndef OMIT_SetModuleTypeSelection
FAKE_EXPORT int __stdcall SetModuleTypeSelection(int) { return 1; }
#endif
#ifndef OMIT_PortConfigure
FAKE_EXPORT int __stdcall PortConfigure(int, int, int, int) { return 1; }
#endif
#ifndef OMIT_Configure
// When FAKE_EXIT_IN_CONFIGURE is set, the process ends with its value parsed by atoi as the exit
// code, and nothing is recorded.
FAKE_EXPORT int __stdcall Configure(int ComPort, int MotorAddress, int Reserved, int SlaveAddress) {
  // A library that ends the process inside a call of its caller: on Windows
  // with ExitProcess, elsewhere with the C library's exit.
  if (const char* status = std::getenv("FAKE_EXIT_IN_CONFIGURE")) {
#if defined(_WIN32)
    ExitProcess(static_cast<UINT>(std::atoi(status)));
#else
    std::exit(std::atoi(status));
#endif
  }
  // Reached only when the variable is unset.
  ++ConfigureCalls;
  ConfigureArgs[0] = ComPort;
  ConfigureArgs[1] = MotorAddress;
  ConfigureArgs[2] = Reserved;
  ConfigureArgs[3] = SlaveAddress;
  return 1;
}
#endif
#ifndef OMIT_ConfigureEthernet
// The second wide string is accepted but ignored; only the address is stored.
FAKE_EXPORT int __stdcall ConfigureEthernet(std::wstring Address, std::wstring) {
  ++EthernetCalls;
  EthernetAddress = Address;
  return 1;
}
#endif
#ifndef OMIT_SetAddress
FAKE_EXPORT int __stdcall SetAddress(int) { return 1; }
#endif
#ifndef OMIT_WriteRegister16
FAKE_EXPORT int __stdcall WriteRegister16(int, int, int) { return 1; }
#endif
#ifndef OMIT_ReadRegister
FAKE_EXPORT int __stdcall ReadRegister(int, int) { return 0; }
#endif
#ifndef OMIT_WriteRegister
FAKE_EXPORT int __stdcall WriteRegister(int, int, int) { return 1; }
#endif
#ifndef OMIT_ReadNetXRegister
FAKE_EXPORT int __stdcall ReadNetXRegister(int) { return 0; }
#endif
#ifndef OMIT_WriteNetXRegister
FAKE_EXPORT int __stdcall WriteNetXRegister(int, int) { return 1; }
#endif
#ifndef OMIT_ClosePort
FAKE_EXPORT int __stdcall ClosePort() { return 1; }
#endif
#ifndef OMIT_CloseAll
FAKE_EXPORT int __stdcall CloseAll() { return 1; }
#endif
#ifndef OMIT_Put_ePLC
FAKE_EXPORT int __stdcall Put_ePLC(const uint8_t*, int) { return 1; }
#endif
#ifndef OMIT_cmd_set_defaults
FAKE_EXPORT int __stdcall cmd_set_defaults() { return 1; }
#endif
#ifndef OMIT_cmd_write_flash
FAKE_EXPORT int __stdcall cmd_write_flash() { return 1; }
#endif
#ifndef OMIT_cmd_entersafemode
FAKE_EXPORT int __stdcall cmd_entersafemode() { return 1; }
#endif
#ifndef OMIT_cmd_exitsafemode
FAKE_EXPORT int __stdcall cmd_exitsafemode() { return 1; }
#endif
#ifndef OMIT_SetMotorTypeSelection
FAKE_EXPORT int __stdcall SetMotorTypeSelection(int) { return 1; }
#endif
