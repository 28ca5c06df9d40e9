#pragma once
// The communication library's exports that the loader calls, looked up by
// name in the module handed to SetComDLL, and the binding that checks them.
// An entry is null when the module lacks it (or before any binding): every
// caller tests the entry it needs before calling it.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Module.h"
#include "platform/Stdcall.h"

// An entry read without the transfer lock (the loader's GetDLLVersion answers
// while a transfer runs) while SetComDLL may bind it anew: stored and loaded
// atomically. A caller loads it once and calls what it loaded.
template <class Fn>
class TSharedEntry {
 public:
  constexpr TSharedEntry(Fn Entry = nullptr) noexcept : entry_(Entry) {}
  TSharedEntry(const TSharedEntry& Other) noexcept : entry_(Other.Load()) {}
  TSharedEntry& operator=(const TSharedEntry& Other) noexcept { return *this = Other.Load(); }
  TSharedEntry& operator=(Fn Entry) noexcept {
    entry_.store(Entry);
    return *this;
  }
  Fn Load() const noexcept { return entry_.load(); }
  operator Fn() const noexcept { return Load(); }

 private:
  std::atomic<Fn> entry_;
};

struct TComLibraryApiTable {
  TSharedEntry<int(__stdcall*)(char* Buffer, int* Length)> GetDLLVersion;
  int(__stdcall* setCacheStatus)(bool KeepPortOpen) = nullptr;
  // Non-zero: the value holds the register's current value.
  int(__stdcall* GetRegister)(int Address, int Register, int32_t* Value) = nullptr;
  int(__stdcall* GetNetXRegister)(int Register, int32_t* Value) = nullptr;
  int(__stdcall* PutNetXRegister)(int Register, int Value) = nullptr;
  int(__stdcall* SetModuleTypeSelection)(int ModuleType) = nullptr;
  int(__stdcall* PortConfigure)(int BaudRate, int Parity, int StopBits, int ByteSize) = nullptr;
  int(__stdcall* Configure)(int ComPort, int MotorAddress, int Reserved, int SlaveAddress) = nullptr;
  int(__stdcall* ConfigureEthernet)(std::wstring Address, std::wstring LocalAddress) = nullptr;
  int(__stdcall* SetAddress)(int MotorAddress) = nullptr;
  int(__stdcall* WriteRegister16)(int Address, int Register, int Value) = nullptr;
  int(__stdcall* ReadRegister)(int Address, int Register) = nullptr;
  int(__stdcall* WriteRegister)(int Address, int Register, int Value) = nullptr;
  int(__stdcall* ReadNetXRegister)(int Register) = nullptr;
  int(__stdcall* WriteNetXRegister)(int Register, int Value) = nullptr;
  int(__stdcall* ClosePort)() = nullptr;
  int(__stdcall* CloseAll)() = nullptr;
  int(__stdcall* Put_ePLC)(const uint8_t* Data, int Length) = nullptr;
  int(__stdcall* cmd_set_defaults)() = nullptr;
  int(__stdcall* cmd_write_flash)() = nullptr;
  int(__stdcall* cmd_entersafemode)() = nullptr;
  int(__stdcall* cmd_exitsafemode)() = nullptr;
  int(__stdcall* SetMotorTypeSelection)(int MotorType) = nullptr;
};

// The table the loader calls through; filled by BindComLibrary.
extern TComLibraryApiTable TComLibraryApi;

// Result of BindComLibrary: brOk, or the entry that the binding found
// missing first.
enum TBindResult : int {
  brOk = 1,
  brNoConfigure = -1,  // Configure or ConfigureEthernet
  brNoReadRegister = -7,
  brNoWriteRegister = -9,
  brNoReadNetXRegister = -11,
  brNoWriteNetXRegister = -12,
  brNoCloseAll = -13,
  brNoPut_ePLC = -14,
  brNoSetDefaults = -15,
  brNoGetNetXRegister = -17,
  brNoPutNetXRegister = -18,
  brNoSetCacheStatus = -19,
  brNoWriteFlash = -20,
  brNoEnterSafeMode = -21,
  brNoExitSafeMode = -22,
  brNoSetMotorType = -23,
};

// Looks up every entry in ComLibrary (all lookups first), then checks the
// sixteen required ones in a fixed order; with all present it calls
// setCacheStatus(1) so that the port stays open between calls.
TBindResult BindComLibrary(platform::HMODULE ComLibrary);
