/*
 * Decodes the add-on module's read and write frames, keeps their registers in
 * DeviceState::ModuleRegisters and builds the replies. Handle calls Decode, which parses one whole
 * frame through FrameCursor into a RequestRecord. Handle then stores or looks up the register and
 * answers with ReadReply or a fixed acknowledgement.
 */
#include "tests/sim/ModuleHandler.h"

#include "tests/sim/FrameCursor.h"

namespace wuxsim {

namespace {

constexpr uint8_t ModuleWrite = 0x83;
constexpr uint8_t ModuleRead = 0x84;
constexpr uint8_t ModuleAddress = 0xFF;
constexpr uint8_t End = 0xAA;

}  // namespace

std::vector<uint8_t> ModuleHandler::ValueBytes(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

std::vector<uint8_t> ModuleHandler::ReadReply(bool longForm, const std::vector<uint8_t>& dataBytes) {
  std::vector<uint8_t> r = {ModuleRead, ModuleRead, ModuleRead, 0x00, 0xFF};
  // The long form inserts one more pair before the length, which is the 00 FF shown in the header.
  if (longForm) PutPair(r, 0x00);
  // The length is cast to one byte. A DataOverride of 300 bytes announces a length of 44, yet all
  // 300 data bytes follow.
  PutPair(r, static_cast<uint8_t>(dataBytes.size()));
  for (uint8_t b : dataBytes) PutPair(r, b);
  r.push_back(End);
  r.push_back(End);
  return r;
}

FrameCursor::Step ModuleHandler::Decode(const uint8_t* data, size_t size, RequestRecord& rec) {
  using Step = FrameCursor::Step;
  if (size == 0) return Step::More;
  const uint8_t cmd = data[0];
  if (cmd != ModuleRead && cmd != ModuleWrite) return Step::Bad;
  FrameCursor in(data, size);
  // Any cursor step that is not Ok (More or Bad) is passed back unchanged, and rec is left as it
  // was.
  for (int i = 0; i < 3; ++i) {
    if (Step s = in.Expect(cmd); s != Step::Ok) return s;
  }
  uint8_t address = 0;
  if (Step s = in.Pair(address); s != Step::Ok) return s;
  if (address != ModuleAddress) return Step::Bad;
  uint8_t length = 0;
  if (Step s = in.Pair(length); s != Step::Ok) return s;
  // A read carries four bytes of register number, and a write carries four bytes of register plus
  // four of value.
  if (length != (cmd == ModuleRead ? 4 : 8)) return Step::Bad;
  uint32_t words[2] = {0, 0};
  for (int i = 0; i < length; ++i) {
    uint8_t b = 0;
    if (Step s = in.Pair(b); s != Step::Ok) return s;
    // Here i / 4 sends bytes 0..3 to the register and bytes 4..7 to the value, each shifted in
    // most significant first. For example, 00 00 01 02 gives register 258.
    words[i / 4] = words[i / 4] << 8 | b;
  }
  if (Step s = in.ExpectEnd(); s != Step::Ok) return s;

  rec = RequestRecord{};
  rec.Protocol = ProtocolName;
  rec.Address = address;
  rec.Register = words[0];
  // The frame ends after the closing AA AA, so its size is exactly what Handle consumes.
  rec.Frame.assign(data, data + in.Position());
  if (cmd == ModuleWrite) {
    rec.Kind = "write";
    rec.Width = 4;
    rec.Value = static_cast<int32_t>(words[1]);
  } else {
    rec.Kind = "read";
  }
  return Step::Ok;
}

HandleResult ModuleHandler::Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                                   DeviceState& state) {
  RequestRecord rec;
  if (auto s = Decode(data, size, rec); s != FrameCursor::Step::Ok) return FrameCursor::Incomplete(s);
  const size_t consumed = rec.Frame.size();
  const auto reg = static_cast<uint32_t>(rec.Register);
  if (rec.Kind == "write") {
    state.Record(rec);
    // Any register number is accepted, and a new one is created in the map.
    state.ModuleRegisters[reg] = static_cast<int32_t>(rec.Value);
    return HandleResult::Done(consumed, {0x11, 0x11, 0x11});
  }

  auto it = state.ModuleRegisters.find(reg);
  // A register that has never been written reads as 0.
  const int32_t value = it == state.ModuleRegisters.end() ? 0 : it->second;
  rec.Value = value;
  state.Record(rec);
  // ByLink picks the long form only for UDP, while Short and Long fix the form for both links.
  const bool longForm = Form == ReplyForm::Long || (Form == ReplyForm::ByLink && ctx.Link == LinkKind::Udp);
  return HandleResult::Done(consumed, ReadReply(longForm, DataOverride.empty() ? ValueBytes(value) : DataOverride));
}

}  // namespace wuxsim
