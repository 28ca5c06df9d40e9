/*
 * Decodes the native protocol's read and write frames and answers them from DeviceState's register
 * map. Decode walks one frame with FrameCursor, including the FF 00 escape for registers from 255
 * on. Handle then checks the address, records the request, and replies with ReadReply or Ack. A
 * write to register 150 changes the address only through the after callback, so the
 * acknowledgement still leaves under the old address.
 */
#include "tests/sim/NativeHandler.h"

namespace wuxsim {

namespace {

constexpr uint8_t ReadCommand = 'P';
constexpr uint8_t WriteCommand = 'R';
constexpr uint8_t End = 0xAA;
constexpr int BroadcastAddress = 255;
constexpr int AddressRegister = 150;

uint8_t Inv(uint8_t b) { return static_cast<uint8_t>(~b); }

}  // namespace

std::vector<uint8_t> NativeHandler::ValueBytes(int32_t value, int count) {
  std::vector<uint8_t> out(static_cast<size_t>(count), 0);
  const uint32_t v = static_cast<uint32_t>(value);
  // For example, value 0x01020304 with count 2 gives 04 03, and with count 6 it gives 04 03 02 01
  // 00 00.
  for (int i = 0; i < count && i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

std::vector<uint8_t> NativeHandler::ReadReply(int reg, const std::vector<uint8_t>& dataBytes) {
  std::vector<uint8_t> r = {WriteCommand, WriteCommand, WriteCommand, 0x00, 0xFF};
  uint8_t echo = static_cast<uint8_t>(reg);
  // For example, register 300 is sent as FF 00, then echo 2D (300 - 255 = 45) and its complement
  // D2.
  if (reg >= 255) {
    r.push_back(0xFF);
    r.push_back(0x00);
    echo = static_cast<uint8_t>(reg - 255);
  }
  r.push_back(echo);
  r.push_back(Inv(echo));
  // The length is cast to one byte, so a data count above 255 wraps around.
  const uint8_t len = static_cast<uint8_t>(dataBytes.size());
  r.push_back(len);
  r.push_back(Inv(len));
  for (uint8_t b : dataBytes) {
    r.push_back(b);
    r.push_back(Inv(b));
  }
  r.push_back(End);
  r.push_back(End);
  return r;
}

FrameCursor::Step NativeHandler::Decode(const uint8_t* data, size_t size, RequestRecord& rec) {
  using Step = FrameCursor::Step;
  if (size == 0) return Step::More;
  const uint8_t cmd = data[0];
  if (cmd != ReadCommand && cmd != WriteCommand) return Step::Bad;
  FrameCursor in(data, size);
  for (int i = 0; i < 3; ++i) {
    if (Step s = in.Expect(cmd); s != Step::Ok) return s;
  }
  uint8_t address = 0;
  if (Step s = in.Pair(address); s != Step::Ok) return s;
  // From 255 on the register number follows the escape FF 00.
  int regBase = 0;
  // Two bytes must be present to tell the escape from a plain register pair, so a frame cut at
  // this point is reported as More.
  if (size < in.Position() + 2) return Step::More;
  // The bytes FF 00 at this position are always read as the escape, so register 255 is reached as
  // base 255 plus register byte 0.
  if (data[in.Position()] == 0xFF && data[in.Position() + 1] == 0x00) {
    // These two Expect calls cannot fail, because both bytes were just checked.
    in.Expect(0xFF);
    in.Expect(0x00);
    regBase = 255;
  }
  uint8_t regByte = 0;
  if (Step s = in.Pair(regByte); s != Step::Ok) return s;

  rec = RequestRecord{};
  rec.Protocol = ProtocolName;
  rec.Address = address;
  rec.Register = regBase + regByte;
  rec.Kind = cmd == WriteCommand ? "write" : "read";
  if (cmd == WriteCommand) {
    uint8_t count = 0;
    if (Step s = in.Pair(count); s != Step::Ok) return s;
    uint32_t v = 0;
    // Every one of the count value bytes is consumed, but only the first four, least significant
    // first, build the value.
    for (int i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (Step s = in.Pair(b); s != Step::Ok) return s;
      if (i < 4) v |= static_cast<uint32_t>(b) << (8 * i);
    }
    // Fewer than four value bytes: the value is taken zero-extended.
    rec.Value = static_cast<int32_t>(v);
    // For example, count 2 with the bytes 34 12 gives value 0x1234 and width 2.
    rec.Width = count;
  }
  if (Step s = in.ExpectEnd(); s != Step::Ok) return s;
  rec.Frame.assign(data, data + in.Position());
  return Step::Ok;
}

HandleResult NativeHandler::Handle(const uint8_t* data, size_t size, const RequestContext&,
                                   DeviceState& state) {
  RequestRecord rec;
  if (auto s = Decode(data, size, rec); s != FrameCursor::Step::Ok) return FrameCursor::Incomplete(s);
  const size_t consumed = rec.Frame.size();
  const int reg = static_cast<int>(rec.Register);
  // Address 255 reaches every device, and frames sent to it are answered as well.
  const bool forMe = rec.Address == state.Address || rec.Address == BroadcastAddress;

  if (rec.Kind == "read") {
    // The logged read value comes from the register map even when the frame is for another device.
    rec.Value = state.Reg(reg);
    state.Record(rec);
    if (!forMe) return HandleResult::Done(consumed, {});
    // NativeReadDataBytes sets how many bytes the reply carries, and ValueBytes pads or shortens
    // the value to that count.
    return HandleResult::Done(consumed, ReadReply(reg, ValueBytes(state.Reg(reg), state.NativeReadDataBytes)));
  }
  state.Record(rec);
  // A write to another device is logged but changes no register.
  if (!forMe) return HandleResult::Done(consumed, {});
  state.Registers[reg] = static_cast<int32_t>(rec.Value);
  if (reg == AddressRegister) {
    // Only the low byte becomes the new address, so writing 0x1234 sets address 0x34.
    const int newAddress = static_cast<int>(rec.Value & 0xFF);
    return HandleResult::Done(consumed, Ack(), [newAddress](DeviceState& s) { s.Address = newAddress; });
  }
  return HandleResult::Done(consumed, Ack());
}

}  // namespace wuxsim
