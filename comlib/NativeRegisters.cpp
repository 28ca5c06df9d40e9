// The native register protocol: the write and read exchanges and the eight
// register operations built on them (frame convention and port rule in
// Exchange.cpp). A byte that fails its check throws the plain integer 1;
// every operation catches whatever its exchange throws.
#include <cstring>

#include "comlib/TWuxCom.h"
#include "transport/TSerCom.h"

namespace {

// Attempt count for PutRetrying and GetRetrying, handed to ExchangeRetrying with
// ReopenFailure::PassAtOnce.
constexpr int MaxAttempts = 10;
// First receive of a read: the whole reply with four data bytes, or the
// shorter count of the 16-bit reads; the rest is topped up after the length.
constexpr uint32_t FirstReceive32 = 19;
// The escaped counts are two bytes longer because a register at or above RegisterEscapeFrom comes
// back with an escape byte and one more byte before its echo.
constexpr uint32_t FirstReceive32Escaped = 21;
constexpr uint32_t FirstReceive16 = 17;
constexpr uint32_t FirstReceive16Escaped = 19;

// Reads the first four data bytes little-endian, data[0] lowest: {0x78, 0x56, 0x34, 0x12} gives
// 0x12345678.
int32_t Value32(const std::array<uint8_t, TWuxCom::ReplyDataLimit>& data) {
  return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 |
                              static_cast<uint32_t>(data[3]) << 24);
}

int16_t Value16(const std::array<uint8_t, TWuxCom::ReplyDataLimit>& data) {
  // Only data[0] and data[1] count, and data[1] carries the sign: {0xFE, 0xFF} gives -2.
  return static_cast<int16_t>(static_cast<uint16_t>(data[0] | data[1] << 8));
}

}  // namespace

bool TWuxCom::RegisterExpressible(int Register) {
  // Register numbers outside 0 to RegisterLimit - 1 are refused before anything is sent, so each
  // operation fails without touching the port.
  return Register >= 0 && Register < RegisterLimit;
}

// ---- Exchanges ----

void TWuxCom::WriteExchange(int Address, int Register, int32_t Value, int ValueBytes) {
  PutFrameStart(CmdWrite, static_cast<uint8_t>(Address));
  PutRegisterNumber(Register);
  PutPair(static_cast<uint8_t>(ValueBytes));
  const uint32_t bits = static_cast<uint32_t>(Value);
  // Only the low ValueBytes bytes are sent, least significant first: 0x12345678 with ValueBytes 2
  // sends 0x78 then 0x56.
  for (int i = 0; i < ValueBytes; ++i) PutPair(static_cast<uint8_t>(bits >> (8 * i)));
  PutFrameEnd();

  // The write counts as done only once the acknowledgement has been taken; a bad acknowledgement
  // throws out of the exchange.
  TakeAcknowledgement();
}

std::array<uint8_t, TWuxCom::ReplyDataLimit> TWuxCom::ReadExchange(int Address, int Register,
                                                                   uint32_t FirstReceive) {
  std::array<uint8_t, ReplyDataLimit> data{};
  PutFrameStart(CmdRead, static_cast<uint8_t>(Address));
  // The byte written for the register is kept so that the reply's echo can be compared with it.
  const uint8_t regByte = PutRegisterNumber(Register);
  PutFrameEnd();

  Transport->ReceiveExact(FirstReceive);
  // A read is answered with a frame that starts like a write.
  ExpectReplyStart(CmdWrite);
  if (Register >= RegisterEscapeFrom) {
    ExpectByte(RegisterEscape);
    TakeByte();
  }
  ExpectByte(regByte);
  TakeByte();  // the echo's complement is not compared
  // The data is topped up to this length after the FirstReceive bytes already received.
  const uint8_t length = TakeLength();
  // The data area holds ReplyDataLimit bytes; a longer reply is not ours.
  if (length > ReplyDataLimit) throw 1;
  TakeReplyData(length, data.data());
  return data;
}

// ---- Single-attempt and retrying operations ----

int TWuxCom::WriteOnce(int Address, int Register, int32_t Value, int ValueBytes) {
  if (Transport == nullptr || !RegisterExpressible(Register)) return 0;
  return ExchangeOnce([&] {
    WriteExchange(Address, Register, Value, ValueBytes);
    return 1;
  });
}

bool TWuxCom::PutRetrying(int Address, int Register, int32_t Value, int ValueBytes) {
  if (Transport == nullptr || !RegisterExpressible(Register)) return false;
  return ExchangeRetrying(MaxAttempts, ReopenFailure::PassAtOnce,
                          [&] { WriteExchange(Address, Register, Value, ValueBytes); });
}

bool TWuxCom::GetRetrying(int Address, int Register, uint32_t FirstReceive,
                          std::array<uint8_t, ReplyDataLimit>& Data) {
  if (Transport == nullptr || !RegisterExpressible(Register)) return false;
  return ExchangeRetrying(MaxAttempts, ReopenFailure::PassAtOnce,
                          [&] { Data = ReadExchange(Address, Register, FirstReceive); });
}

std::array<uint8_t, TWuxCom::ReplyDataLimit> TWuxCom::ReadOnce(int Address, int Register,
                                                              uint32_t FirstReceive, bool& Ok) {
  std::array<uint8_t, ReplyDataLimit> data{};
  // Cleared first so that the early return below also reports failure.
  Ok = false;
  if (Transport == nullptr || !RegisterExpressible(Register)) return data;
  try {
    PortRuleOpen();
    data = ReadExchange(Address, Register, FirstReceive);
    Ok = true;
  } catch (...) {
    // A partly filled array is cleared, so a failed read yields 0.
    data.fill(0);
  }
  // Runs after success and after failure alike.
  PortRuleClose();
  return data;
}

// ---- The eight register operations ----

int TWuxCom::WriteReg(int Address, int Register, int32_t Value) {
  // The 32-bit write always sends four bytes, whatever ProtocolVariant is.
  return WriteOnce(Address, Register, Value, 4);
}

int TWuxCom::WriteReg16(int Address, int Register, int16_t Value) {
  return WriteOnce(Address, Register, Value, 2);
}

bool TWuxCom::PutReg(int Address, int Register, int32_t Value) {
  // With ProtocolVariant 0 or 1 only two bytes go out, dropping the upper half: 0x00012345 sends
  // 0x45, 0x23.
  return PutRetrying(Address, Register, Value, ProtocolVariant <= 1 ? 2 : 4);
}

bool TWuxCom::PutReg16(int Address, int Register, int16_t Value) {
  return PutRetrying(Address, Register, Value, 2);
}

bool TWuxCom::GetReg(int Address, int Register, int32_t* Value) {
  std::array<uint8_t, ReplyDataLimit> data{};
  // The first receive has to match the reply's length, and the escape pair makes that reply two
  // bytes longer.
  const uint32_t first = Register >= RegisterEscapeFrom ? FirstReceive32Escaped : FirstReceive32;
  if (!GetRetrying(Address, Register, first, data)) return false;
  *Value = Value32(data);
  return true;
}

bool TWuxCom::GetReg16(int Address, int Register, int16_t* Value) {
  std::array<uint8_t, ReplyDataLimit> data{};
  const uint32_t first = Register >= RegisterEscapeFrom ? FirstReceive16Escaped : FirstReceive16;
  if (!GetRetrying(Address, Register, first, data)) return false;
  *Value = Value16(data);
  return true;
}

int32_t TWuxCom::ReadReg(int Address, int Register) {
  bool ok = false;
  const uint32_t first = Register >= RegisterEscapeFrom ? FirstReceive32Escaped : FirstReceive32;
  // ok is not looked at: a failed read returns 0, the same as a register that holds 0.
  return Value32(ReadOnce(Address, Register, first, ok));
}

int16_t TWuxCom::ReadReg16(int Address, int Register) {
  bool ok = false;
  // Returns 0 when the exchange fails, as ReadReg does.
  return Value16(ReadOnce(Address, Register, FirstReceive16, ok));
}
