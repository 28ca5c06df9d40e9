// Read-only block commands of the native protocol: flash memory in 128-byte
// blocks, two bytes of module information and the short PROFIBUS data block.
// Each reply is laid out like a native read reply (command byte three times,
// 00 FF, length and its complement, data bytes each with its complement,
// AA AA); the three differ in what they check and in their port handling.
#include <cstring>
#include <vector>

#include "comlib/TWuxCom.h"
#include "platform/Clock.h"
#include "transport/TSerCom.h"

namespace {

uint8_t LowByte(int value) { return static_cast<uint8_t>(value); }

}  // namespace

// ---- Flash blocks ----

void TWuxCom::ReadFlashBlock(int Address, int Offset, uint8_t* Block) {
  PutFrameStart(CmdFlashBlock, LowByte(Address));
  PutPair(0x03);  // three data bytes follow: block size, offset high, offset low
  PutPair(static_cast<uint8_t>(FlashBlockSize));
  PutPair(LowByte(Offset >> 8));
  PutPair(LowByte(Offset));
  PutFrameEnd();

  Transport->ReceiveExact(3);
  for (int i = 0; i < 3; ++i) ExpectByte(CmdFlashBlock);
  Transport->ReceiveAvailable();
  ExpectByte(0x00);
  ExpectByte(0xFF);
  const uint8_t length = TakeByte();
  TakeByte();  // the length's complement is not compared
  // More data than the block holds is not a reply to this request.
  if (length > FlashBlockSize) throw 1;
  Transport->ReceiveExact(2u * length + 2u);
  for (int i = 0; i < length; ++i) {
    Block[i] = TakeByte();
    TakeByte();  // nor is a data byte's complement
  }
  ExpectByte(EndByte);
  ExpectByte(EndByte);
}

int TWuxCom::ReadFlashBlocks(int Address, int StartOffset, int BlockCount, uint8_t* Dest) {
  if (BlockCount < 1 || Transport == nullptr || Dest == nullptr) return -1;
  try {
    // Bytes a short reply does not deliver read as 0.
    std::vector<uint8_t> work(static_cast<size_t>(BlockCount) * FlashBlockSize, 0);
    PortRuleOpen();
    // Not examined: the blocks are requested even when the device did not
    // acknowledge the start offset.
    WriteReg(Address, RegFlashReadStart, StartOffset);
    PortRuleOpen();
    for (int j = 0; j < BlockCount; ++j) {
      const size_t o = static_cast<size_t>(j) * FlashBlockSize;
      ReadFlashBlock(Address, static_cast<int>(o & 0xFFFF), work.data() + o);
    }
    PortRuleClose();
    std::memcpy(Dest, work.data(), work.size());
    return 1;
  } catch (...) {
    PortRuleClose();
    return -1;
  }
}

// ---- Module information ----

int TWuxCom::ReadModuleInfo(int Address, uint8_t* Info0, uint8_t* Info1) {
  if (Address > 255 || Address < 1) Address = 255;
  uint8_t data[ModuleInfoLimit] = {};

  // Each step reports its own code; a reply byte missing from the input ring
  // (or any other surprise) is -1 with both outputs cleared.
  int step = -100;
  try {
    PortRuleOpen();

    step = -200;
    PutFrameStart(CmdModuleInfo, LowByte(Address));
    PutFrameEnd();

    platform::Sleep(ModuleInfoWaitMs);  // the reply's time to arrive

    step = -300;
    Transport->ReceiveExact(3);

    step = -1;
    for (int i = 0; i < 3; ++i) {
      if (TakeByte() != CmdModuleInfo) return -10 - i;
    }

    step = -301;
    Transport->ReceiveAvailable();

    step = -1;
    if (TakeByte() != 0x00) return -305;
    if (TakeByte() != 0xFF) return -306;
    int length = TakeByte();
    TakeByte();  // the length's complement is not compared
    if (length > ModuleInfoLimit) length = ModuleInfoLimit;
    for (int i = 0; i < length; ++i) {
      data[i] = TakeByte();
      TakeByte();  // nor is a data byte's complement
    }
    if (TakeByte() != EndByte) return -307;
    if (TakeByte() != EndByte) return -308;
  } catch (...) {
    if (step == -1) {
      if (Info0 != nullptr) *Info0 = 0;
      if (Info1 != nullptr) *Info1 = 0;
    }
    return step;
  }

  if (Info0 == nullptr || Info1 == nullptr) return -400;
  *Info0 = data[0];
  *Info1 = data[1];
  return 1;
}

// ---- PROFIBUS data ----

int TWuxCom::ReadProfiData(uint8_t* Dest) {
  if (Transport == nullptr) return 0;
  uint8_t data[ProfiDataLimit] = {};
  int length = 0;
  int result = 0;
  try {
    // Always a fresh port, also when KeepPortOpen holds it open.
    Transport->Open();
    PutFrameStart(CmdProfiData, LowByte(TargetAddress));
    PutFrameEnd();

    Transport->ReceiveExact(7);
    ExpectReplyStart(CmdProfiData);
    length = TakeLength();
    if (length > ProfiDataLimit) length = ProfiDataLimit;
    TakeReplyData(length, data);
    if (Dest != nullptr) {
      std::memcpy(Dest, data, static_cast<size_t>(length));
      result = 1;
    }
  } catch (...) {
    result = 0;
  }
  // Always closed afterwards, also when KeepPortOpen is set.
  Transport->Close();
  return result;
}
