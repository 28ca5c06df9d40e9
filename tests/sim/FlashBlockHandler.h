#pragma once
// The motor's side of three read-only block commands of the native protocol,
// each answered like a native read reply (C C C 00 FF L ~L, L data bytes
// each with its complement, AA AA):
//   flash block  93 93 93 A ~A 03 FC n ~n o_hi ~o_hi o_lo ~o_lo AA AA
//                data: n bytes of the blob FlashKey from the start offset
//                held in native register 271 plus o (0 past the blob's end)
//   module info  5F 5F 5F A ~A AA AA, data: the blob ModuleInfoKey
//   PROFIBUS     40 40 40 A ~A AA AA, data: the blob ProfiDataKey
// Frames for another address than the device's or 255 are taken off the line
// and not answered. Records: protocol "blocks", kinds "flash" (Register: the
// offset o, Value: the start offset), "moduleinfo", "profidata".
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class FlashBlockHandler : public ProtocolHandler {
 public:
  std::string Name() const override { return "blocks"; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // Knobs (change them under the device's lock).
  // Flash replies carry this many data bytes instead of the n asked for.
  int FlashReplyLength = -1;
  // The flash reply for this offset ends with AB instead of AA.
  int BreakFlashOffset = -1;
  // Every complement byte of the replies' length and data is wrong.
  bool BadComplements = false;

  static constexpr const char* FlashKey = "flash";
  static constexpr const char* ModuleInfoKey = "module_info";
  static constexpr const char* ProfiDataKey = "profi_data";
  static constexpr int RegFlashReadStart = 271;

  // C C C 00 FF L ~L (d ~d)... AA AA.
  static std::vector<uint8_t> BlockReply(uint8_t command, const std::vector<uint8_t>& data,
                                         bool badComplements = false);
};

}  // namespace wuxsim
