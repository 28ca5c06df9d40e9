// The IO-Link master wake-up (a two-byte message checked with the IO-Link
// checksum) and the network scan, which the transport does.
#include <vector>

#include "comlib/TWuxCom.h"
#include "transport/TSerCom.h"

namespace {

constexpr uint8_t WakeUpByte = 0xA2;
constexpr uint8_t ChecksumSeed = 0x52;

constexpr int WakeUpOk = 1;
constexpr int WakeUpBadReply = -1;
constexpr int WakeUpOpenFailed = -100;
constexpr int WakeUpSendFailed = -200;
constexpr int WakeUpReceiveFailed = -300;
constexpr int WakeUpCheckFailed = -111;

int Bit(uint8_t a, int n) { return (a >> n) & 1; }

}  // namespace

uint8_t TWuxCom::IolinkChecksum(const uint8_t* Data, uint8_t Count) {
  uint8_t a = ChecksumSeed;
  for (uint8_t i = 0; i < Count; ++i) a ^= Data[i];
  // Compress the eight bits to six.
  const int b5 = Bit(a, 7) ^ Bit(a, 5) ^ Bit(a, 3) ^ Bit(a, 1);
  const int b4 = Bit(a, 6) ^ Bit(a, 4) ^ Bit(a, 2) ^ Bit(a, 0);
  const int b3 = Bit(a, 7) ^ Bit(a, 6);
  const int b2 = Bit(a, 5) ^ Bit(a, 4);
  const int b1 = Bit(a, 3) ^ Bit(a, 2);
  const int b0 = Bit(a, 1) ^ Bit(a, 0);
  return static_cast<uint8_t>(b5 << 5 | b4 << 4 | b3 << 3 | b2 << 2 | b1 << 1 | b0);
}

int TWuxCom::IolinkWakeUp(int* Reply) {
  uint8_t check = 0;
  try {
    const uint8_t request = WakeUpByte;
    check = IolinkChecksum(&request, 1);
  } catch (...) {
    return WakeUpCheckFailed;
  }
  try {
    if (!KeepPortOpen || !Transport->PortOpen) Transport->Open();
  } catch (...) {
    return WakeUpOpenFailed;
  }
  try {
    // The request starts clean: an earlier, late answer is not this one's.
    Transport->DiscardInput();
    Transport->PutByte(WakeUpByte);
    Transport->PutByte(check);
    Transport->Flush();
  } catch (...) {
    return WakeUpSendFailed;
  }
  try {
    Transport->ReceiveExact(2);
  } catch (...) {
    return WakeUpReceiveFailed;
  }
  // The port stays open whatever KeepPortOpen says.
  try {
    const uint8_t b0 = Transport->GetByte();
    const uint8_t b1 = Transport->GetByte();
    if (IolinkChecksum(&b0, 1) != b1) return WakeUpBadReply;
    *Reply = b0;
    return WakeUpOk;
  } catch (...) {
    return WakeUpCheckFailed;
  }
}

int TWuxCom::ScanNetwork(std::vector<std::wstring>* Found) {
  return Transport->ScanNetwork(*Found);
}
