#pragma once
// The loader library's operations behind its seven exports (Exports.cpp
// forwards to these and turns an exception into the export's failure
// result: 0 for GetDLLVersion, -1 for SetComDLL, -2 for the connects and the
// transfers). A call whose communication-library entry is missing (no
// successful SetComDLL) calls nothing and fails with its own failure result.
#include <string>

#include "platform/Module.h"

namespace LoaderApi {

// The loader's own version text, followed by the communication library's.
inline constexpr char VersionPrefix[] = "V1.03.023, COM_DLL: ";
// Characters of the communication library's version text that are kept.
constexpr int ComVersionMaxLength = 9;
// The caller's buffer must hold the prefix, those characters and the NUL.
constexpr int VersionTextBufferSize = 30;

// 1 with the version text in Buffer and its length in *Length; 0 when an
// exception interrupted it, the arguments are null or the communication
// library's GetDLLVersion is not bound (Buffer untouched then).
int GetDLLVersion(char* Buffer, int* Length);
// 0 when bound, 0 for a null handle (nothing changes), otherwise the
// negative TBindResult of the first missing required entry.
int SetComDLL(platform::HMODULE ComLibrary);
// Connects over serial port ComPort at address 255: 1 when the motor
// answered, 1 at once for ComPort 0 or below; -2 when it never answered or
// an exception occurred.
int Configure(int ComPort);
// As Configure, at MotorAddress (no range test).
int ConfigureAddr(int ComPort, int MotorAddress);
// Connects over UDP: 1 when the motor answered, -2 when it never did.
// Exceptions pass to the export.
int ConfigureEthernet(std::wstring Address, std::wstring LocalAddress);
// wTransferFile for a file name in the system's 8-bit form (UTF-8 on Linux,
// the ANSI code page on Windows), always allowing a module's IP settings
// over a serial link. A null name counts as empty.
int TransferFile(const char* FileName, bool SaveInFlash);

// The transfer engine (loader/TransferEngine*.cpp): the export wTransferFile
// forwards here. Result: a TTransferResult.
int wTransferFile(std::wstring FileName, bool SaveInFlash, bool WriteIpSettings);

}  // namespace LoaderApi
