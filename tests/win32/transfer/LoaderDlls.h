#pragma once
// The two DLLs as QvmFileLoader.exe loads them: LoadLibraryW by full path,
// the loader's seven exports found with GetProcAddress by their plain names,
// and the communication library's handle given to the loader (SetComDLL).
#include <windows.h>

#include <string>

namespace wintransfer {

// The build's bin folder as Windows sees it, without a separator at the end.
std::wstring BinFolder();

class LoaderDlls {
 public:
  // Loads Wux_Com_control.dll and Wux_QvmFileloader.dll from folder and
  // binds the exports; throws std::runtime_error naming what is missing.
  // Nothing is bound to the loader yet.
  explicit LoaderDlls(const std::wstring& folder = BinFolder());
  ~LoaderDlls();
  LoaderDlls(const LoaderDlls&) = delete;
  LoaderDlls& operator=(const LoaderDlls&) = delete;

  HMODULE Com = nullptr;
  HMODULE Loader = nullptr;

  int(__stdcall* GetDLLVersion)(char* Buffer, int* Length) = nullptr;
  int(__stdcall* SetComDLL)(void* ComLibrary) = nullptr;
  int(__stdcall* Configure)(int ComPort) = nullptr;
  int(__stdcall* ConfigureAddr)(int ComPort, int MotorAddress) = nullptr;
  int(__stdcall* TransferFile)(const char* FileName, unsigned char SaveInFlash) = nullptr;
  int(__stdcall* ConfigureEthernet)(std::wstring Address, std::wstring LocalAddress) = nullptr;
  int(__stdcall* wTransferFile)(std::wstring FileName, unsigned char SaveInFlash,
                                unsigned char WriteIpSettings) = nullptr;
};

}  // namespace wintransfer
