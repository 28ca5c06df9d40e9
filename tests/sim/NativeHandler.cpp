#include "tests/sim/NativeHandler.h"

namespace wuxsim {

namespace {

constexpr uint8_t ReadCommand = 'P';
constexpr uint8_t WriteCommand = 'R';
constexpr uint8_t End = 0xAA;
constexpr int BroadcastAddress = 255;
constexpr int AddressRegister = 150;

uint8_t Inv(uint8_t b) { return static_cast<uint8_t>(~b); }

// Cursor over the buffered bytes; Pair() checks a byte and its complement.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool Have(size_t n) const { return pos + n <= size; }
  uint8_t Next() { return data[pos++]; }
};

enum class Parse { More, Bad, Ok };

}  // namespace

std::vector<uint8_t> NativeHandler::ValueBytes(int32_t value, int count) {
  std::vector<uint8_t> out(static_cast<size_t>(count), 0);
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < count && i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

std::vector<uint8_t> NativeHandler::ReadReply(int reg, const std::vector<uint8_t>& dataBytes) {
  std::vector<uint8_t> r = {WriteCommand, WriteCommand, WriteCommand, 0x00, 0xFF};
  uint8_t echo = static_cast<uint8_t>(reg);
  if (reg >= 255) {
    r.push_back(0xFF);
    r.push_back(0x00);
    echo = static_cast<uint8_t>(reg - 255);
  }
  r.push_back(echo);
  r.push_back(Inv(echo));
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

HandleResult NativeHandler::Handle(const uint8_t* data, size_t size, const RequestContext&,
                                   DeviceState& state) {
  if (size == 0) return HandleResult::NeedMore();
  const uint8_t cmd = data[0];
  if (cmd != ReadCommand && cmd != WriteCommand) return HandleResult::NotMine();
  Reader in{data, size};
  // Each step: More when the buffer ends inside the frame, Bad when a byte
  // breaks the frame (then it is not a native frame at all).
  auto pair = [&](uint8_t& out) {
    if (!in.Have(2)) return Parse::More;
    out = in.Next();
    return in.Next() == Inv(out) ? Parse::Ok : Parse::Bad;
  };
  for (int i = 0; i < 3; ++i) {
    if (!in.Have(1)) return HandleResult::NeedMore();
    if (in.Next() != cmd) return HandleResult::NotMine();
  }
  uint8_t address = 0;
  if (Parse p = pair(address); p != Parse::Ok) {
    return p == Parse::More ? HandleResult::NeedMore() : HandleResult::NotMine();
  }
  int regBase = 0;
  if (!in.Have(2)) return HandleResult::NeedMore();
  if (data[in.pos] == 0xFF && data[in.pos + 1] == 0x00) {
    in.pos += 2;
    regBase = 255;
  }
  uint8_t regByte = 0;
  if (Parse p = pair(regByte); p != Parse::Ok) {
    return p == Parse::More ? HandleResult::NeedMore() : HandleResult::NotMine();
  }
  const int reg = regBase + regByte;

  RequestRecord rec;
  rec.Protocol = Name();
  rec.Address = address;
  rec.Register = reg;
  std::vector<uint8_t> value;
  if (cmd == WriteCommand) {
    uint8_t count = 0;
    if (Parse p = pair(count); p != Parse::Ok) {
      return p == Parse::More ? HandleResult::NeedMore() : HandleResult::NotMine();
    }
    for (int i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (Parse p = pair(b); p != Parse::Ok) {
        return p == Parse::More ? HandleResult::NeedMore() : HandleResult::NotMine();
      }
      value.push_back(b);
    }
    rec.Kind = "write";
    rec.Width = count;
  } else {
    rec.Kind = "read";
  }
  for (int i = 0; i < 2; ++i) {
    if (!in.Have(1)) return HandleResult::NeedMore();
    if (in.Next() != End) return HandleResult::NotMine();
  }
  const size_t consumed = in.pos;

  uint32_t v = 0;
  for (size_t i = 0; i < value.size() && i < 4; ++i) v |= static_cast<uint32_t>(value[i]) << (8 * i);
  rec.Value = cmd == WriteCommand ? static_cast<int64_t>(static_cast<int32_t>(v)) : 0;
  rec.Frame.assign(data, data + consumed);
  const bool forMe = address == state.Address || address == BroadcastAddress;

  if (cmd == ReadCommand) {
    rec.Value = state.Reg(reg);
    state.Record(rec);
    if (!forMe) return HandleResult::Done(consumed, {});
    return HandleResult::Done(consumed, ReadReply(reg, ValueBytes(state.Reg(reg), state.NativeReadDataBytes)));
  }
  state.Record(rec);
  if (!forMe) return HandleResult::Done(consumed, {});
  // Fewer than four value bytes: the value is taken zero-extended.
  state.Registers[reg] = static_cast<int32_t>(v);
  if (reg == AddressRegister) {
    const int newAddress = static_cast<int>(v & 0xFF);
    return HandleResult::Done(consumed, Ack(), [newAddress](DeviceState& s) { s.Address = newAddress; });
  }
  return HandleResult::Done(consumed, Ack());
}

}  // namespace wuxsim
