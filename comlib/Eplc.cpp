// ePLC commands and the download of an ePLC program. Two command families
// exist (0x61/0x62 and 0x91/0x92), chosen afresh for every frame from the
// module type and the protocol variant. The program goes in 128-byte blocks,
// each acknowledged, with the serial time-outs doubled for the download.
#include <algorithm>
#include <cstring>

#include "comlib/TWuxCom.h"
#include "platform/Clock.h"
#include "transport/TSerCom.h"

namespace {

constexpr int32_t ModuleTypeModule4 = 4;
constexpr int32_t VariantPadded = 17;
constexpr uint8_t EplcCommandFamilyA = 0x61;
constexpr uint8_t EplcDownloadFamilyA = 0x62;
constexpr uint8_t EplcCommandFamilyB = 0x91;
constexpr uint8_t EplcDownloadFamilyB = 0x92;
constexpr uint8_t BlockPadding = 0xFF;

}  // namespace

uint8_t TWuxCom::EplcCommandByte() const {
  if (SelectedModuleType == ModuleTypeModule4) return EplcCommandFamilyA;
  if (ProtocolVariant == 1 || ProtocolVariant == 17) return EplcCommandFamilyA;
  return EplcCommandFamilyB;
}

uint8_t TWuxCom::EplcDownloadByte() const {
  if (SelectedModuleType == ModuleTypeModule4) return EplcDownloadFamilyA;
  if (ProtocolVariant == 1 || ProtocolVariant == 17) return EplcDownloadFamilyA;
  return EplcDownloadFamilyB;
}

int TWuxCom::SendEplcCommand(unsigned Command) {
  if (Transport == nullptr) return 0;
  int result = 0;
  try {
    PortRuleOpen();
    const uint8_t family = EplcCommandByte();
    PutFrameStart(family, static_cast<uint8_t>(TargetAddress));
    PutPair(1);  // one data byte
    PutPair(static_cast<uint8_t>(Command));
    PutFrameEnd();

    // A reply with eight data bytes is exactly the first receive.
    Transport->ReceiveExact(EplcReplyFirstReceive);
    ExpectReplyStart(family);
    const uint8_t length = TakeLength();
    TakeReplyData(length, nullptr);  // the data bytes are checked, not used
    platform::Sleep(EplcPauseMs);
    result = 1;
  } catch (...) {
    result = 0;
  }
  PortRuleClose();
  return result;
}

int TWuxCom::DownloadEplcProgram(const uint8_t* Data, int Length) {
  if (Data == nullptr || Transport == nullptr) return 0;

  // A serial port is re-opened so that the doubled time-outs take effect.
  const int oldFactor = Transport->GetTimeoutFactor();
  Transport->SetTimeoutFactor(EplcDownloadTimeoutFactor);
  try {
    Transport->Open();
  } catch (...) {
    // The download never started; the link keeps its own time-outs.
    Transport->SetTimeoutFactor(oldFactor);
    throw;
  }

  int result = 0;
  try {
    uint8_t block[EplcBlockSize];
    int remaining = Length;
    unsigned blockNumber = 0;
    size_t offset = 0;
    while (remaining >= 1) {
      int n = std::min(remaining, EplcBlockSize);
      std::memcpy(block, Data + offset, static_cast<size_t>(n));
      offset += static_cast<size_t>(n);
      if (n < EplcBlockSize && ProtocolVariant == VariantPadded) {
        std::memset(block + n, BlockPadding, static_cast<size_t>(EplcBlockSize - n));
        n = EplcBlockSize;
      }

      PutFrameStart(EplcDownloadByte(), static_cast<uint8_t>(TargetAddress));
      PutPair(static_cast<uint8_t>(n + 1));  // block number and n data bytes
      PutPair(static_cast<uint8_t>(blockNumber));
      for (int i = 0; i < n; ++i) PutPair(block[i]);
      PutFrameEnd();
      Transport->ReceiveExact(3);

      ++blockNumber;
      remaining -= n;
      for (int i = 0; i < 3; ++i) ExpectByte(AckByte);
      platform::Sleep(EplcPauseMs);
    }
    result = 1;
  } catch (...) {
    PortRuleClose();
    result = 0;
  }

  // Success or failure: the old time-outs come back with a fresh open.
  Transport->SetTimeoutFactor(oldFactor);
  Transport->Open();
  PortRuleClose();
  return result;
}

int TWuxCom::Put_ePLC(const uint8_t* Data, int Length) {
  if (Data == nullptr) return 0;
  // A negative length is refused before anything is sent: the commands
  // around an empty download would report it as done.
  if (Length < 0) return 0;
  if (SendEplcCommand(2) <= 0) return 0;
  if (SendEplcCommand(7) <= 0) return 0;
  if (DownloadEplcProgram(Data, Length) <= 0) return 0;
  if (SendEplcCommand(1) <= 0) return 0;
  if (SendEplcCommand(2) <= 0) return 0;
  return Length;
}
