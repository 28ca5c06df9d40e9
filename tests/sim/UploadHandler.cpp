/*
 * Answers the upload protocol's header and block requests from the blob stored under BlocksKey,
 * one frame per call. Handle checks the function byte, the declared length and the CRC. It records
 * every frame that passes those checks, and only then decides whether to reply. Frames for another
 * slave, and header requests while SilentHeader is set, are therefore still recorded. The fault
 * knobs break the reply's CRC after AppendCrc has computed it.
 */
#include "tests/sim/UploadHandler.h"

#include "tests/sim/ModbusHandler.h"

namespace wuxsim {

namespace {

constexpr uint8_t FnHeader = 100;
constexpr uint8_t FnBlock = 102;

}  // namespace

HandleResult UploadHandler::Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                                   DeviceState& state) {
  if (size < 2) return HandleResult::NeedMore();
  if (data[1] != FnHeader && data[1] != FnBlock) return HandleResult::NotMine();
  const bool datagram = ctx.Link == LinkKind::Udp;
  // A datagram holds the whole frame, so a short one cannot grow and is refused; on the serial
  // line more bytes may still arrive.
  if (size < 4) return datagram ? HandleResult::NotMine() : HandleResult::NeedMore();
  // For example, a block request declares 00 02, so its frame is 4 + 2 + 2 = 8 bytes.
  const size_t frameSize = 4u + static_cast<size_t>(data[2] << 8 | data[3]) + 2u;
  if (size < frameSize) return datagram ? HandleResult::NotMine() : HandleResult::NeedMore();
  const uint16_t crc = static_cast<uint16_t>(data[frameSize - 2] | data[frameSize - 1] << 8);
  if (ModbusHandler::Crc16(data, frameSize - 2) != crc) return HandleResult::NotMine();
  if (data[1] == FnHeader && frameSize != 13) return HandleResult::NotMine();
  if (data[1] == FnBlock && frameSize != 8) return HandleResult::NotMine();

  RequestRecord rec;
  rec.Protocol = Name();
  rec.Address = data[0];
  rec.Frame.assign(data, data + frameSize);
  const std::vector<uint8_t>& blob = state.Blobs[BlocksKey];
  std::vector<uint8_t> reply = {data[0], data[1]};
  bool breakCrc = false;
  if (data[1] == FnHeader) {
    rec.Kind = "header";
    rec.Value = data[4];
    // The count is rounded up: a blob of 2500 bytes gives (2500 + 1023) / 1024 = 3 blocks, and an
    // empty blob gives 0.
    const size_t blocks = (blob.size() + BlockSize - 1) / BlockSize;
    reply.insert(reply.end(), {0x00, 0x09, 0x00, 0x00, data[4], static_cast<uint8_t>(blocks >> 8),
                               static_cast<uint8_t>(blocks), 0, 0, 0, 0});
    breakCrc = BadHeaderCrc;
  } else {
    const int block = data[4] << 8 | data[5];
    rec.Kind = "block";
    rec.Value = block;
    // 3 + 1024 = 1027, sent as 04 03.
    const size_t following = 3 + BlockSize;
    reply.insert(reply.end(), {static_cast<uint8_t>(following >> 8), static_cast<uint8_t>(following),
                               data[4], data[5], 0x00});
    for (size_t i = 0; i < BlockSize; ++i) {
      const size_t at = static_cast<size_t>(block) * BlockSize + i;
      reply.push_back(at < blob.size() ? blob[at] : 0);
    }
    auto fail = FailBlock.find(block);
    if (fail != FailBlock.end() && fail->second > 0) {
      --fail->second;
      breakCrc = true;
    }
  }
  state.Record(rec);
  if (data[0] != state.Address) return HandleResult::Done(frameSize, {});
  if (data[1] == FnHeader && SilentHeader) return HandleResult::Done(frameSize, {});
  ModbusHandler::AppendCrc(reply);
  // Flipping the last byte, the CRC's high byte, leaves the length field intact, so the frame
  // still parses but fails its CRC check.
  if (breakCrc) reply.back() ^= 0xFF;
  return HandleResult::Done(frameSize, reply);
}

}  // namespace wuxsim
