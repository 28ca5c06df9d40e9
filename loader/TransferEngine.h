#pragma once
// The transfer engine behind wTransferFile: one setup file into the motor the
// loader is connected to. Preparation (file, header, type selection), the
// read pass (current value of every register the file touches), the merge
// pass (each state's bit field into that value), the text-order sort and the
// optional debug dump; then the link test, safe mode, the write pass, the
// ePLC program and either the flash step or leaving safe mode. The port is
// closed at the end of every path from the loading of the states on.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "loader/TValueList.h"

// Result of wTransferFile (and of the console program).
enum TTransferResult : int32_t {
  trOk = 1,
  trFileNotFound = 2,
  trNotConnected = 3,
  trCommError = -2,
  trFlashCheckFailed = 8888,
  trSafeModeTimeout = 9999,
  trHeaderError = INT32_MIN,  // 0x80000000, plus the header code
};

namespace transfer {

constexpr int FallbackMotorType = 80;
constexpr int MaxMotorReadRegister = 65535;
constexpr int MaxMotorWriteRegister = 4095;
constexpr uint32_t SafeModeEnterTimeoutMs = 20000;
constexpr uint32_t FlashSafeModeTimeoutMs = 15000;
constexpr uint32_t SafeModeExitTimeoutMs = 20000;
constexpr int FlashWriteAttempts = 3;
constexpr uint32_t FlashSettleDelayMs = 3000;
constexpr int RegBaudRateIndex = 146;
constexpr int RegMotorAddress = 150;
constexpr int RegFlashCheck = 202;
constexpr int RegFlashCheck3 = 242;
constexpr int FlashCheckPrime = 42;
constexpr int32_t RegIpAddress = 0x30000;
constexpr int32_t RegIpMask = 0x40000;
constexpr int32_t RegIpGateway = 0x50000;
constexpr int32_t RegModuleCommand = 0x2000000;
constexpr int32_t ModuleCmdStoreSettings = 16;
constexpr int BaudTable[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// Integer exceptions the engine raises inside a transfer.
constexpr int RaiseCommError = 1;
constexpr int RaiseNotConnected = 3;

}  // namespace transfer

// Motor classes as SetMotorTypeSelection reports them.
enum TMotorClass : int { mcClass0 = 0, mcClass1 = 1, mcClass2 = 2, mcClass3 = 3 };

// UsesWordRegisters for the motor type; HasLinkRegisters through the out flag.
bool ClassifyMotorType(int MotorType, bool& HasLinkRegisters);
// Appends "register=value" unless an entry of that name exists: 2 appended, 1 present.
int AddPairIfAbsent(TValueList& List, int Register, int Value);
int32_t SwapBytes32(int32_t Value);
// Decimal text to a signed 32-bit integer; throws std::invalid_argument for
// text that is not one.
int32_t StrToInt(const std::string& Text);
// Where the debug dump of a transfer of FileName goes: "tx_buffer.txt" in the
// setup file's folder.
std::wstring DebugDumpPath(const std::wstring& FileName);

// One call of wTransferFile.
class TTransferEngine {
 public:
  TTransferEngine(const std::wstring& FileName, bool SaveInFlash, bool WriteIpSettings);
  int32_t Run();

  // The list of values to send, for inspection after Run.
  const TValueList& Values() const { return ValuesToSend; }

 private:
  // Preparation (TransferEngine.cpp).
  bool ComLibraryComplete() const;
  int32_t Prepare();
  int32_t TransferStates();
  // trHeaderError plus the code, as a 32-bit value.
  static int32_t HeaderError(int HeaderCode);

  // Reading and merging (TransferEngineMerge.cpp).
  bool Skipped(uint64_t RegNo) const;
  void ReadPass();
  void MergePass();
  void SortValues();
  void DumpValues();

  // Writing, ePLC and flash (TransferEngineWrite.cpp).
  void TestLink();
  void EnterSafeMode();
  void WritePass();
  bool FirstStateMaskOf(int32_t Register, uint64_t& Mask);
  void WriteMotorRegister32(int32_t Register, int32_t Value);
  void WriteMotorRegister16(int32_t Register, int32_t Value);
  void WriteModuleRegister(int32_t Register, int32_t Value);
  void ChangeBaudRate(int Index);
  void ChangeAddress(int32_t Address);
  void SendEplcProgram();
  void SaveToFlash();
  void StoreModuleSettings();
  void LeaveSafeMode();

  std::wstring FileName;
  bool SaveInFlash;
  bool WriteIpSettings;

  int MotorType = 0;
  int ModuleType = 0;
  int MotorClass = mcClass1;
  bool IsEthernetModule = false;
  bool UsesWordRegisters = false;
  bool HasLinkRegisters = true;

  TValueList ReadValues;
  TValueList ValuesToSend;
  // First state's BitMask per register, for the 16-bit rules; built on first use.
  std::unordered_map<int32_t, uint64_t> FirstStateMask;
  bool FirstStateMaskBuilt = false;
};
