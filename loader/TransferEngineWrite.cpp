// Writing: the link test, safe mode, the write pass over the sorted values
// (motor registers with the 32-bit or 16-bit rules, module registers by link
// and module type), the ePLC program, and either the flash step or leaving
// safe mode.
#include <vector>

#include "loader/ComLibraryApi.h"
#include "loader/Connect.h"
#include "loader/LoaderState.h"
#include "loader/PCStateIterator.h"
#include "loader/ParamControlStateManager.h"
#include "loader/TransferEngine.h"
#include "platform/Application.h"
#include "platform/Clock.h"

namespace {

// Deadline test that survives the wrap of the 32-bit millisecond counter.
bool Before(uint32_t deadline) {
  return static_cast<int32_t>(platform::GetTickCount() - deadline) < 0;
}

bool IsIpRegister(int32_t reg) {
  return reg == transfer::RegIpAddress || reg == transfer::RegIpMask || reg == transfer::RegIpGateway;
}

// The dotted text of an IP register value, least significant byte first.
std::wstring AddressText(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  std::wstring text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += L'.';
    text += std::to_wstring((v >> (8 * i)) & 0xFFu);
  }
  return text;
}

}  // namespace

void TTransferEngine::TestLink() {
  if (!Connected) throw transfer::RaiseNotConnected;
}

// Safe mode before the writes; a motor that never acknowledges is written all the same.
void TTransferEngine::EnterSafeMode() {
  const uint32_t deadline = platform::GetTickCount() + transfer::SafeModeEnterTimeoutMs;
  while (TComLibraryApi.cmd_entersafemode() == 0 && Before(deadline)) platform::TApplication::ProcessMessages();
}

void TTransferEngine::WritePass() {
  for (int i = 0; i < ValuesToSend.Count(); ++i) {
    const int32_t reg = StrToInt(ValuesToSend.Names(i));
    const int32_t value = StrToInt(ValuesToSend.ValueFromIndex(i));
    if (reg > transfer::MaxMotorWriteRegister) {
      WriteModuleRegister(reg, value);
    } else if (!UsesWordRegisters) {
      WriteMotorRegister32(reg, value);
    } else {
      uint64_t mask = 0;
      if (!FirstStateMaskOf(reg, mask)) continue;  // no state names it: nothing to write
      if (mask >= 0x10000) {
        WriteMotorRegister32(reg, value);
      } else {
        WriteMotorRegister16(reg, value);
      }
    }
  }
}

// The BitMask of the first state (in store order) that names the register.
bool TTransferEngine::FirstStateMaskOf(int32_t Register, uint64_t& Mask) {
  if (!FirstStateMaskBuilt) {
    TPCStateIterator states(TParamControlStateManager::Instance()->States());
    while (states.Next()) {
      const uint64_t regNo = states.RegNo();
      if (regNo > 0x7FFFFFFF) continue;
      FirstStateMask.emplace(static_cast<int32_t>(regNo), states.BitMask());
    }
    FirstStateMaskBuilt = true;
  }
  const auto it = FirstStateMask.find(Register);
  if (it == FirstStateMask.end()) return false;
  Mask = it->second;
  return true;
}

void TTransferEngine::WriteMotorRegister32(int32_t Register, int32_t Value) {
  if (HasLinkRegisters && Register == transfer::RegBaudRateIndex) {
    if (Value < 0 || Value > 7 || IsEthernetModule) Value = 1;
    TComLibraryApi.WriteRegister(MotorAddress, Register, Value);
    ChangeBaudRate(Value);
  } else if (HasLinkRegisters && Register == transfer::RegMotorAddress) {
    TComLibraryApi.WriteRegister(MotorAddress, Register, Value);
    ChangeAddress(Value);
  } else {
    TComLibraryApi.WriteRegister(MotorAddress, Register, Value);
  }
}

void TTransferEngine::WriteMotorRegister16(int32_t Register, int32_t Value) {
  const int32_t wire = static_cast<int16_t>(Value);  // the low 16 bits, sign-extended
  if (!HasLinkRegisters) {
    TComLibraryApi.WriteRegister16(MotorAddress, Register, wire);
    return;
  }
  const int32_t word = Value & 0xFFFF;
  if (Register == transfer::RegBaudRateIndex) {
    const int index = word > 7 ? 1 : word;
    TComLibraryApi.WriteRegister16(MotorAddress, Register, index);
    ChangeBaudRate(index);
  } else if (Register == transfer::RegMotorAddress) {
    TComLibraryApi.WriteRegister16(MotorAddress, Register, wire);
    ChangeAddress(word);
  } else {
    TComLibraryApi.WriteRegister16(MotorAddress, Register, wire);
  }
}

// Every later write goes out at the new baud rate.
void TTransferEngine::ChangeBaudRate(int Index) {
  TComLibraryApi.PortConfigure(transfer::BaudTable[Index], 0, 0, 8);
}

// Every later call goes to the new address.
void TTransferEngine::ChangeAddress(int32_t Address) {
  if (Address == MotorAddress) return;
  MotorAddress = Address;
  TComLibraryApi.SetAddress(Address);
}

void TTransferEngine::WriteModuleRegister(int32_t Register, int32_t Value) {
  const int32_t swapped = SwapBytes32(Value);
  if (EthernetMode) {
    // Over UDP the IP settings wait for the flash step, so that the link
    // stays up until the very end.
    if (Register == transfer::RegIpAddress) {
      HeldIpAddress = swapped;
    } else if (Register == transfer::RegIpMask) {
      HeldIpMask = swapped;
    } else if (Register == transfer::RegIpGateway) {
      HeldIpGateway = swapped;
    } else if (!TComLibraryApi.PutNetXRegister(Register, swapped)) {
      throw transfer::RaiseCommError;
    }
    return;
  }
  if (!IsEthernetModule) return;  // no module registers over this link
  if (IsIpRegister(Register) && !WriteIpSettings) return;
  if (!TComLibraryApi.PutNetXRegister(Register, swapped)) throw transfer::RaiseCommError;
}

void TTransferEngine::SendEplcProgram() {
  const std::vector<uint8_t> program = TParamControlStateManager::Instance()->EplcProgram();
  if (program.empty()) return;
  if (TComLibraryApi.Put_ePLC(program.data(), static_cast<int>(program.size())) == 0) {
    throw transfer::RaiseCommError;
  }
}

void TTransferEngine::SaveToFlash() {
  int checkRegister = transfer::RegFlashCheck;
  int32_t before = 0;
  const bool checked = MotorClass == mcClass1 || MotorClass == mcClass3;
  if (checked) {
    if (MotorClass == mcClass3) {
      TComLibraryApi.WriteRegister(MotorAddress, transfer::RegFlashCheck3, transfer::FlashCheckPrime);
      checkRegister = transfer::RegFlashCheck3;
    }
    before = TComLibraryApi.ReadRegister(MotorAddress, checkRegister);
  }

  if (IsEthernetModule) StoreModuleSettings();

  const uint32_t deadline = platform::GetTickCount() + transfer::FlashSafeModeTimeoutMs;
  while (TComLibraryApi.cmd_entersafemode() == 0 && Before(deadline)) {
  }
  if (!Before(deadline)) throw static_cast<int>(trSafeModeTimeout);

  bool flashed = false;
  for (int attempt = 0; attempt < transfer::FlashWriteAttempts && !flashed; ++attempt) {
    flashed = TComLibraryApi.cmd_write_flash() == 1;
  }
  if (!flashed) throw static_cast<int>(trFlashCheckFailed);

  if (checked) {
    const int32_t after = TComLibraryApi.ReadRegister(MotorAddress, checkRegister);
    if (after > before) throw static_cast<int>(trFlashCheckFailed);
  }
  platform::Sleep(transfer::FlashSettleDelayMs);
}

// The module's settings into its own flash: over UDP first each IP value a
// transfer held back, then the store command, and when an address was held,
// the reconnection to it. An address of 0.0.0.0 counts as none: the module
// would be unreachable there.
void TTransferEngine::StoreModuleSettings() {
  const bool newAddress = EthernetMode && HeldIpAddress.has_value() && *HeldIpAddress != 0;
  if (EthernetMode) {
    if (newAddress) TComLibraryApi.PutNetXRegister(transfer::RegIpAddress, *HeldIpAddress);
    if (HeldIpMask) TComLibraryApi.PutNetXRegister(transfer::RegIpMask, *HeldIpMask);
    if (HeldIpGateway) TComLibraryApi.PutNetXRegister(transfer::RegIpGateway, *HeldIpGateway);
  }
  TComLibraryApi.PutNetXRegister(transfer::RegModuleCommand, transfer::ModuleCmdStoreSettings);
  if (!newAddress) return;
  // The module answers at its new address from now on.
  if (ConnectEthernet(AddressText(SwapBytes32(*HeldIpAddress)), std::wstring(), &Connected) == 0) {
    throw transfer::RaiseCommError;
  }
}

// Without flash: leave safe mode; a motor that never acknowledges still counts as done.
void TTransferEngine::LeaveSafeMode() {
  const uint32_t deadline = platform::GetTickCount() + transfer::SafeModeExitTimeoutMs;
  while (TComLibraryApi.cmd_exitsafemode() == 0 && Before(deadline)) platform::TApplication::ProcessMessages();
}
