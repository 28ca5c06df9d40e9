/*
 * Serves three read-only block commands with fixed-size frames, checking them byte by byte and
 * building each answer with BlockReply. A flash read copies bytes from the flash blob, starting at
 * register 271 plus the offset carried in the frame. Module info and PROFIBUS requests return
 * their whole blob. Every complete frame is recorded, but only the device's address or 255 gets
 * the reply. The knobs can change the data length, break the end byte or spoil every complement.
 */
#include "tests/sim/FlashBlockHandler.h"

namespace wuxsim {

namespace {

constexpr uint8_t FlashBlock = 0x93;
constexpr uint8_t ModuleInfo = 0x5F;
constexpr uint8_t ProfiData = 0x40;
constexpr uint8_t End = 0xAA;
constexpr int BroadcastAddress = 255;

uint8_t Inv(uint8_t b) { return static_cast<uint8_t>(~b); }

}  // namespace

std::vector<uint8_t> FlashBlockHandler::BlockReply(uint8_t command, const std::vector<uint8_t>& data,
                                                   bool badComplements) {
  // XOR with 1 makes each complement differ from the true ~b in its lowest bit.
  const uint8_t flip = badComplements ? 0x01 : 0x00;
  std::vector<uint8_t> r = {command, command, command, 0x00, 0xFF};
  // The length byte is the size modulo 256, while every data byte is still sent.
  const uint8_t length = static_cast<uint8_t>(data.size());
  r.push_back(length);
  r.push_back(Inv(length) ^ flip);
  for (uint8_t b : data) {
    r.push_back(b);
    r.push_back(Inv(b) ^ flip);
  }
  r.push_back(End);
  r.push_back(End);
  return r;
}

HandleResult FlashBlockHandler::Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                                       DeviceState& state) {
  if (size == 0) return HandleResult::NeedMore();
  const uint8_t cmd = data[0];
  if (cmd != FlashBlock && cmd != ModuleInfo && cmd != ProfiData) return HandleResult::NotMine();
  // A flash block frame is 3 command bytes, five pairs (address, 03, n, o_hi, o_lo) and 2 end
  // bytes, 15 in all; the other two commands are 3 + 2 + 2 = 7.
  const size_t frameSize = cmd == FlashBlock ? 15 : 7;
  const bool datagram = ctx.Link == LinkKind::Udp;
  // Check what is there; wait for the rest on the serial line.
  const size_t have = size < frameSize ? size : frameSize;
  for (size_t i = 0; i < have; ++i) {
    bool ok = true;
    if (i < 3) ok = data[i] == cmd;
    else if (i >= frameSize - 2) ok = data[i] == End;
    else if (i % 2 == 0) ok = data[i] == Inv(data[i - 1]);
    if (!ok) return HandleResult::NotMine();
  }
  // A short datagram can never be completed, so it is refused rather than waited for.
  if (size < frameSize) return datagram ? HandleResult::NotMine() : HandleResult::NeedMore();
  if (cmd == FlashBlock && data[5] != 0x03) return HandleResult::NotMine();

  RequestRecord rec;
  rec.Protocol = Name();
  rec.Address = data[3];
  rec.Frame.assign(data, data + frameSize);
  const bool forMe = data[3] == state.Address || data[3] == BroadcastAddress;
  std::vector<uint8_t> reply;
  if (cmd == FlashBlock) {
    const int count = data[7];
    // With o_hi 01 and o_lo 20, the offset is 0x120 = 288.
    const int offset = data[9] << 8 | data[11];
    const int start = state.Reg(RegFlashReadStart);
    rec.Kind = "flash";
    rec.Register = offset;
    rec.Value = start;
    const std::vector<uint8_t>& flash = state.Blobs[FlashKey];
    // A FlashReplyLength of 0 or more overrides n; for example, 0 yields an empty data part.
    const int length = FlashReplyLength >= 0 ? FlashReplyLength : count;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < length; ++i) {
      // The sum is taken in 64 bits. Positions outside the blob read as 0: with start 100, offset
      // 4 and a 102-byte blob, every byte reads as 0.
      const int64_t at = static_cast<int64_t>(start) + offset + i;
      bytes.push_back(at >= 0 && at < static_cast<int64_t>(flash.size()) ? flash[static_cast<size_t>(at)] : 0);
    }
    reply = BlockReply(cmd, bytes, BadComplements);
    if (offset == BreakFlashOffset) reply.back() = 0xAB;
  } else {
    rec.Kind = cmd == ModuleInfo ? "moduleinfo" : "profidata";
    // Looking up an absent blob with operator[] creates it empty, so the reply then carries length
    // 0.
    reply = BlockReply(cmd, state.Blobs[cmd == ModuleInfo ? ModuleInfoKey : ProfiDataKey], BadComplements);
  }
  state.Record(rec);
  // The record is kept even when the frame is for another address; that frame is consumed without
  // an answer.
  if (!forMe) return HandleResult::Done(frameSize, {});
  return HandleResult::Done(frameSize, reply);
}

}  // namespace wuxsim
