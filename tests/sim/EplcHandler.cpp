/*
 * Decodes ePLC command frames and program download blocks from the start of the buffer and answers
 * them as the motor does. Handle walks the three family bytes, the address and length pairs, the
 * data pairs and the two end bytes with FrameCursor. It records every complete frame and acts only
 * on the device's address or 255. Command 7 clears the program blob and resets blocksInDownload_,
 * which then numbers the blocks that follow. That counter lives in the handler rather than in
 * DeviceState.
 */
#include "tests/sim/EplcHandler.h"

#include "tests/sim/FrameCursor.h"

namespace wuxsim {

namespace {

constexpr uint8_t CommandA = 0x61;
constexpr uint8_t DownloadA = 0x62;
constexpr uint8_t CommandB = 0x91;
constexpr uint8_t DownloadB = 0x92;
constexpr uint8_t End = 0xAA;
constexpr int BroadcastAddress = 255;
constexpr uint8_t StartProgram = 7;

}  // namespace

// For family 0x61, command 7 and 8 data bytes, the reply is 61 61 61 00 FF 08 F7, then 07 F8, 01
// FE through 07 F8, and finally AA AA: 25 bytes in all.
std::vector<uint8_t> EplcHandler::CommandReply(uint8_t family, uint8_t command, int dataBytes) {
  std::vector<uint8_t> r = {family, family, family, 0x00, 0xFF};
  PutPair(r, static_cast<uint8_t>(dataBytes));
  // The motor reports the command it ran, then its status bytes.
  for (int i = 0; i < dataBytes; ++i) PutPair(r, i == 0 ? command : static_cast<uint8_t>(i));
  r.push_back(End);
  r.push_back(End);
  return r;
}

HandleResult EplcHandler::Handle(const uint8_t* data, size_t size, const RequestContext&,
                                 DeviceState& state) {
  if (size == 0) return HandleResult::NeedMore();
  const uint8_t family = data[0];
  const bool isCommand = family == CommandA || family == CommandB;
  const bool isBlock = family == DownloadA || family == DownloadB;
  if (!isCommand && !isBlock) return HandleResult::NotMine();
  FrameCursor in(data, size);
  using Step = FrameCursor::Step;
  for (int i = 0; i < 3; ++i) {
    if (auto s = in.Expect(family); s != Step::Ok) return FrameCursor::Incomplete(s);
  }
  uint8_t address = 0;
  if (auto s = in.Pair(address); s != Step::Ok) return FrameCursor::Incomplete(s);
  uint8_t length = 0;
  if (auto s = in.Pair(length); s != Step::Ok) return FrameCursor::Incomplete(s);
  // A block needs at least its number byte and a command carries exactly one byte; any other
  // length is refused so the device discards a byte and resynchronises.
  if (length == 0 || (isCommand && length != 1)) return HandleResult::NotMine();
  std::vector<uint8_t> bytes;
  for (int i = 0; i < length; ++i) {
    uint8_t b = 0;
    if (auto s = in.Pair(b); s != Step::Ok) return FrameCursor::Incomplete(s);
    bytes.push_back(b);
  }
  if (auto s = in.ExpectEnd(); s != Step::Ok) return FrameCursor::Incomplete(s);
  const size_t consumed = in.Position();

  RequestRecord rec;
  rec.Protocol = Name();
  rec.Address = address;
  rec.Value = bytes[0];
  rec.Frame.assign(data, data + consumed);
  rec.Kind = isCommand ? "command" : "block";
  // Width leaves out the block number byte.
  rec.Width = isCommand ? 0 : length - 1;
  state.Record(rec);
  // Frames for other addresses are still recorded and taken off the line, with an empty reply.
  if (address != state.Address && address != BroadcastAddress) return HandleResult::Done(consumed, {});

  if (isCommand) {
    state.Blobs[CommandsKey].push_back(bytes[0]);
    if (bytes[0] == StartProgram) {
      state.Blobs[ProgramKey].clear();
      blocksInDownload_ = 0;
    }
    return HandleResult::Done(consumed, CommandReply(family, bytes[0], ReplyDataBytes));
  }

  // The counter advances even for refused or out-of-order blocks. The comparison is made as
  // uint8_t, so ordinal 256 matches block byte 0, while RefuseBlock is compared against the
  // unwrapped ordinal.
  const int ordinal = blocksInDownload_++;
  if (ordinal == RefuseBlock || bytes[0] != static_cast<uint8_t>(ordinal)) {
    return HandleResult::Done(consumed, {0x11, 0x11, 0x12});
  }
  auto& program = state.Blobs[ProgramKey];
  program.insert(program.end(), bytes.begin() + 1, bytes.end());
  return HandleResult::Done(consumed, {0x11, 0x11, 0x11});
}

}  // namespace wuxsim
