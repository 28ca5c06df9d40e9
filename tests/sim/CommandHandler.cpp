/*
 * Simulates a device's three single-byte commands for safe mode and flash writing. Decode checks a
 * frame made of the command byte three times, an address read with FrameCursor::Pair and the frame
 * end, and builds the RequestRecord. Handle logs every decoded frame, then acts and acknowledges
 * only for its own address or the broadcast address 255. Flash writes are counted as a 4-byte
 * little-endian number in state.Blobs under FlashSavesKey.
 */
#include "tests/sim/CommandHandler.h"

#include "tests/sim/FrameCursor.h"

namespace wuxsim {

namespace {

constexpr uint8_t EnterSafeMode = 'T';
constexpr uint8_t ExitSafeMode = 'U';
constexpr uint8_t WriteFlash = 'V';
constexpr int BroadcastAddress = 255;

std::vector<uint8_t> Ack() { return {0x11, 0x11, 0x11}; }

}  // namespace

const char* CommandHandler::KindOf(uint8_t command) {
  switch (command) {
    case EnterSafeMode:
      return "entersafemode";
    case ExitSafeMode:
      return "exitsafemode";
    default:
      // Decode lets only the three command bytes through, so this default is reached only for
      // WriteFlash.
      return "writeflash";
  }
}

uint32_t CommandHandler::FlashSaves(const DeviceState& state) {
  auto it = state.Blobs.find(FlashSavesKey);
  // A missing or short blob counts as zero saves; bytes {2, 1, 0, 0} give 258.
  if (it == state.Blobs.end() || it->second.size() < 4) return 0;
  const auto& b = it->second;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

FrameCursor::Step CommandHandler::Decode(const uint8_t* data, size_t size, RequestRecord& rec) {
  using Step = FrameCursor::Step;
  if (size == 0) return Step::More;
  const uint8_t cmd = data[0];
  // An unknown first byte is rejected at once, without waiting for more bytes.
  if (cmd != EnterSafeMode && cmd != ExitSafeMode && cmd != WriteFlash) return Step::Bad;
  FrameCursor in(data, size);
  for (int i = 0; i < 3; ++i) {
    if (Step s = in.Expect(cmd); s != Step::Ok) return s;
  }
  uint8_t address = 0;
  if (Step s = in.Pair(address); s != Step::Ok) return s;
  if (Step s = in.ExpectEnd(); s != Step::Ok) return s;

  // rec is reset only on success, so it is left untouched when Decode fails.
  rec = RequestRecord{};
  rec.Protocol = ProtocolName;
  rec.Kind = KindOf(cmd);
  rec.Address = address;
  // The frame holds exactly the bytes the cursor consumed, and Handle uses its size as the
  // consumed count.
  rec.Frame.assign(data, data + in.Position());
  return Step::Ok;
}

HandleResult CommandHandler::Handle(const uint8_t* data, size_t size, const RequestContext&,
                                    DeviceState& state) {
  RequestRecord rec;
  if (auto s = Decode(data, size, rec); s != FrameCursor::Step::Ok) return FrameCursor::Incomplete(s);
  const size_t consumed = rec.Frame.size();
  const uint8_t cmd = data[0];
  // Frames are recorded before the address check, so those for other addresses appear in the log
  // but get no reply.
  state.Record(rec);
  if (rec.Address != state.Address && rec.Address != BroadcastAddress) return HandleResult::Done(consumed, {});

  switch (cmd) {
    case EnterSafeMode:
      // A refused entry is consumed with no acknowledgement, and SafeMode stays unchanged.
      if (RefuseSafeMode) return HandleResult::Done(consumed, {});
      state.SafeMode = true;
      break;
    case ExitSafeMode:
      state.SafeMode = false;
      break;
    default: {
      const uint32_t n = FlashSaves(state) + 1;
      state.Blobs[FlashSavesKey] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
      break;
    }
  }
  return HandleResult::Done(consumed, Ack());
}

}  // namespace wuxsim
