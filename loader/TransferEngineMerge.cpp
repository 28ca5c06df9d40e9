// Reading and merging: the current value of every register the states touch,
// each state's bit field merged into it, the list sorted in the text order of
// the register numbers, and the optional debug dump.
#include <cstdlib>

#include "loader/ComLibraryApi.h"
#include "loader/LoaderState.h"
#include "loader/PCStateIterator.h"
#include "loader/ParamControlStateManager.h"
#include "loader/TransferEngine.h"

namespace {

// Register numbers the engine handles: 0 to 2^31 - 1.
constexpr uint64_t MaxRegNo = 0x7FFFFFFF;

}  // namespace

// The skip rules that the read and the merge pass share.
bool TTransferEngine::Skipped(uint64_t RegNo) const {
  if (RegNo > MaxRegNo) return true;
  return MotorClass == mcClass3 && RegNo >= 513 && RegNo <= 65535;
}

void TTransferEngine::ReadPass() {
  TPCStateIterator states(TParamControlStateManager::Instance()->States());
  while (states.Next()) {
    const uint64_t regNo = states.RegNo();
    if (Skipped(regNo)) continue;
    const auto reg = static_cast<int32_t>(regNo);
    if (AddPairIfAbsent(ValuesToSend, reg, static_cast<int32_t>(states.RegValue())) == 1) continue;

    int32_t value = 0;
    bool read = false;
    if (regNo <= static_cast<uint64_t>(transfer::MaxMotorReadRegister)) {
      read = TComLibraryApi.GetRegister(MotorAddress, reg, &value) != 0;
    } else {
      read = TComLibraryApi.GetNetXRegister(reg, &value) != 0;
      value = SwapBytes32(value);
    }
    if (!read) throw transfer::RaiseCommError;
    ReadValues.AddPair(std::to_string(regNo), std::to_string(value));
  }
}

void TTransferEngine::MergePass() {
  ValuesToSend.Clear();
  ValuesToSend.AddStrings(ReadValues);
  TPCStateIterator states(TParamControlStateManager::Instance()->States());
  while (states.Next()) {
    const uint64_t regNo = states.RegNo();
    if (Skipped(regNo)) continue;

    uint32_t mask = static_cast<uint32_t>(states.BitMask());
    const int from = states.FromBit();
    const int to = states.ToBit();
    // A field given by its bits; a field whose bits are out of order or beyond
    // bit 31 keeps the state's mask.
    if (mask == 0xFFFFFFFFu && to != from && from < to && to <= 31) {
      const uint64_t high = uint64_t{1} << (to + 1);
      mask = static_cast<uint32_t>(high - (uint64_t{1} << from));
    }
    if (to - from == 31) mask = 0xFFFFFFFFu;

    const std::string name = std::to_string(regNo);
    const auto current = static_cast<uint32_t>(StrToInt(ValuesToSend.Values(name)));
    const uint32_t merged = (current & ~mask) | static_cast<uint32_t>(states.RegValue());
    ValuesToSend.SetValues(name, std::to_string(static_cast<int32_t>(merged)));
  }
}

void TTransferEngine::SortValues() { ValuesToSend.Sort(); }

void TTransferEngine::DumpValues() {
  if (std::getenv("QFDebug") == nullptr) return;
  ValuesToSend.SaveToFile(DebugDumpPath(FileName));
}
