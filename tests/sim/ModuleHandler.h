#pragma once
// The add-on module's side of its two frames, always at address 255:
//   read  84 84 84 FF 00 04 FB (4 register pairs) AA AA
//   write 83 83 83 FF 00 08 F7 (4 register pairs) (4 value pairs) AA AA
// Register numbers and values arrive most significant byte first. The module
// keeps its registers in DeviceState::ModuleRegisters and answers a read with
// the value's bytes in the order a write sends them (most significant first),
// in the short reply form on a serial link (84 84 84 00 FF L ~L ... AA AA) and
// the long form over UDP (84 84 84 00 FF 00 FF L ~L ... AA AA). A write is
// acknowledged with 11 11 11.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/FrameCursor.h"
#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class ModuleHandler : public ProtocolHandler {
 public:
  enum class ReplyForm { ByLink, Short, Long };

  static constexpr const char* ProtocolName = "module";
  std::string Name() const override { return ProtocolName; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // Knobs (change them under the device's lock).
  ReplyForm Form = ReplyForm::ByLink;
  // When not empty: the data bytes of every read reply, in place of the
  // register's value (any count, also above 128).
  std::vector<uint8_t> DataOverride;

  // The request at the start of data, as Handle records it (a read without
  // its value): Ok with rec filled in and rec.Frame its bytes, More when
  // data holds only its start, Bad when data starts no module request.
  static FrameCursor::Step Decode(const uint8_t* data, size_t size, RequestRecord& rec);
  // A read reply in the given form carrying these data bytes.
  static std::vector<uint8_t> ReadReply(bool longForm, const std::vector<uint8_t>& dataBytes);
  // The four bytes of a value, most significant first.
  static std::vector<uint8_t> ValueBytes(int32_t value);
};

}  // namespace wuxsim
