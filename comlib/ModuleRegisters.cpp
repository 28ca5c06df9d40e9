// Registers of the motor's add-on module: 32-bit register numbers, a read
// frame (0x84) and a write frame (0x83), always to address 255. Numbers and
// values go most significant byte first. The read reply comes in a short form
// (length at offset 5) and a long form (0x00 0xFF first, length at offset 7).
#include <array>

#include "comlib/TWuxCom.h"
#include "transport/TSerCom.h"

namespace {

constexpr uint8_t ModuleAddress = 0xFF;
constexpr uint8_t ReadRequestLength = 4;   // the register number
constexpr uint8_t WriteRequestLength = 8;  // register number and value

using ModuleData = std::array<uint8_t, TWuxCom::ReplyDataLimit>;

// Positions 0 to 3 of the data area, position 0 the least significant.
int32_t DataValue(const ModuleData& data) {
  return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 |
                              static_cast<uint32_t>(data[3]) << 24);
}

}  // namespace

void TWuxCom::PutModuleWord(int32_t Word) {
  const uint32_t bits = static_cast<uint32_t>(Word);
  for (int shift = 24; shift >= 0; shift -= 8) PutPair(static_cast<uint8_t>(bits >> shift));
}

void TWuxCom::SendModuleReadRequest(int32_t Register) {
  PutFrameStart(CmdModuleRead, ModuleAddress);
  PutPair(ReadRequestLength);
  PutModuleWord(Register);
  PutFrameEnd();
}

void TWuxCom::ModuleWriteExchange(int32_t Register, int32_t Value) {
  PutFrameStart(CmdModuleWrite, ModuleAddress);
  PutPair(WriteRequestLength);
  PutModuleWord(Register);
  PutModuleWord(Value);
  PutFrameEnd();
  TakeAcknowledgement();
}

bool TWuxCom::GetNetXReg(int Register, int32_t* Value) {
  if (Transport == nullptr) return false;
  ModuleData data{};
  bool ok = false;
  try {
    PortRuleOpen();
    SendModuleReadRequest(Register);
    // The whole reply must lie in this one receive.
    Transport->ReceiveExact(Transport->IsUdpMode() ? ModuleReplyUdp : ModuleReplySerial);
    ExpectReplyStart(CmdModuleRead);
    // Short form: the length comes here; long form: 0x00 0xFF first.
    uint8_t length = TakeByte();
    if (length == 0) {
      ExpectByte(0xFF);
      length = TakeByte();
    }
    ExpectByte(static_cast<uint8_t>(255 - length));
    const int count = length > ReplyDataLimit ? ReplyDataLimit : length;
    // Most significant first: the last data byte lands at position 0.
    for (int i = count - 1; i >= 0; --i) {
      const uint8_t b = TakeByte();
      ExpectByte(static_cast<uint8_t>(255 - b));
      data[static_cast<size_t>(i)] = b;
    }
    ExpectByte(EndByte);
    ExpectByte(EndByte);
    *Value = DataValue(data);
    ok = true;
    PortRuleClose();
  } catch (...) {
    ok = false;
  }
  if (ok) return true;

  // Start afresh; over a kept-open UDP link a late reply datagram must not
  // be taken as the answer to the next exchange.
  Transport->Open();
  if (!KeepPortOpen) {
    Transport->Close();
  } else if (Transport->IsUdpMode()) {
    Transport->Drain();
  }
  return false;
}

int32_t TWuxCom::ReadNetXReg(int Register) {
  if (Transport == nullptr) return 0;
  return ExchangeOnce([&] {
    ModuleData data{};
    SendModuleReadRequest(Register);
    Transport->ReceiveExact(Transport->IsUdpMode() ? ModuleReplyUdp : ModuleReplySerial);
    ExpectReplyStart(CmdModuleRead);
    const uint8_t length = TakeLength();  // short form only
    // The data area holds ReplyDataLimit bytes; a longer reply is refused
    // before anything more is received.
    if (length > ReplyDataLimit) throw 1;
    TakeReplyData(length, data.data());
    return DataValue(data);
  });
}

int TWuxCom::WriteNetXReg(int Register, int32_t Value) {
  if (Transport == nullptr) return 0;
  return ExchangeOnce([&] {
    ModuleWriteExchange(Register, Value);
    return 1;
  });
}

bool TWuxCom::PutNetXReg(int Register, const int32_t* Value) {
  if (Transport == nullptr || Value == nullptr) return false;
  return ExchangeRetrying(ModuleAttempts, ReopenFailure::CloseAndPass,
                          [&] { ModuleWriteExchange(Register, *Value); });
}
