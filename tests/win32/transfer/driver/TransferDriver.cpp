// A transfer over UDP through the loader, built for Windows (the cross
// build's win32_transfer_driver.exe, run under Wine) and for Linux (the
// native transfer_driver): the console program connects over serial lines
// only, so the comparison of both systems over UDP drives the libraries
// with this instead.
//
//   transfer_driver FOLDER ADDRESS FILE FLASH
//
// Loads the communication library and the loader from FOLDER as
// QvmFileLoader does, binds the first to the second, connects to ADDRESS
// (port 47100) and, when the motor answered, transfers FILE (saved in flash
// when FLASH is 1). Prints "connect <result>" and "result <result>"; exit
// status 0 when it got that far, 2 when the libraries or the arguments fail.
// Names are taken as ASCII.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define WUX_CALL __stdcall
using Module = HMODULE;
static Module Load(const std::string& path) { return LoadLibraryA(path.c_str()); }
static void* Find(Module m, const char* name) {
  return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}
static const char* const Extension = ".dll";
static const char Separator = '\\';
#else
#include <dlfcn.h>
#define WUX_CALL
using Module = void*;
static Module Load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW); }
static void* Find(Module m, const char* name) { return dlsym(m, name); }
static const char* const Extension = ".so";
static const char Separator = '/';
#endif

using SetComDLLFn = int(WUX_CALL*)(void*);
using ConfigureEthernetFn = int(WUX_CALL*)(std::wstring, std::wstring);
using TransferFn = int(WUX_CALL*)(std::wstring, unsigned char, unsigned char);

template <class F>
static F As(void* entry) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: transfer_driver FOLDER ADDRESS FILE FLASH\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string address = argv[2];
  const std::string file = argv[3];
  const bool flash = std::string(argv[4]) == "1";
  const Module com = Load(folder + Separator + "Wux_Com_control" + Extension);
  const Module loader = Load(folder + Separator + "Wux_QvmFileloader" + Extension);
  if (com == nullptr || loader == nullptr) {
    std::fprintf(stderr, "transfer_driver: the libraries in %s do not load\n", folder.c_str());
    return 2;
  }
  const auto setComDll = As<SetComDLLFn>(Find(loader, "SetComDLL"));
  const auto configureEthernet = As<ConfigureEthernetFn>(Find(loader, "ConfigureEthernet"));
  const auto transfer = As<TransferFn>(Find(loader, "wTransferFile"));
  if (setComDll == nullptr || configureEthernet == nullptr || transfer == nullptr || setComDll(com) != 0) {
    std::fprintf(stderr, "transfer_driver: the loader cannot be bound\n");
    return 2;
  }
  const int connect = configureEthernet(std::wstring(address.begin(), address.end()), L"");
  std::printf("connect %d\n", connect);
  if (connect == 1) std::printf("result %d\n", transfer(std::wstring(file.begin(), file.end()), flash, false));
  return 0;
}
