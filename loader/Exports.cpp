// The seven exports of Wux_QvmFileloader. Each forwards to LoaderApi. A bool
// argument arrives as one byte of which only the lowest bit counts, so the
// exports take the byte and reduce it themselves.
#include <string>

#include "loader/LoaderApi.h"
#include "loader/Wux_QvmFileloader.h"
#include "platform/Stdcall.h"

#define WUX_LOADER_EXPORT extern "C" __attribute__((visibility("default")))

WUX_LOADER_EXPORT int __stdcall GetDLLVersion(char* Buffer, int* Length) {
  return LoaderApi::GetDLLVersion(Buffer, Length);
}

WUX_LOADER_EXPORT int __stdcall SetComDLL(platform::HMODULE ComLibrary) {
  return LoaderApi::SetComDLL(ComLibrary);
}

WUX_LOADER_EXPORT int __stdcall Configure(int ComPort) { return LoaderApi::Configure(ComPort); }

WUX_LOADER_EXPORT int __stdcall ConfigureAddr(int ComPort, int MotorAddress) {
  return LoaderApi::ConfigureAddr(ComPort, MotorAddress);
}

WUX_LOADER_EXPORT int __stdcall ConfigureEthernet(std::wstring Address, std::wstring LocalAddress) {
  return LoaderApi::ConfigureEthernet(std::move(Address), std::move(LocalAddress));
}

WUX_LOADER_EXPORT int __stdcall wTransferFile(std::wstring FileName, unsigned char SaveInFlash,
                                              unsigned char WriteIpSettings) {
  return LoaderApi::wTransferFile(std::move(FileName), (SaveInFlash & 1) != 0,
                                  (WriteIpSettings & 1) != 0);
}

WUX_LOADER_EXPORT int __stdcall TransferFile(const char* FileName, unsigned char SaveInFlash) {
  return LoaderApi::TransferFile(FileName, (SaveInFlash & 1) != 0);
}
