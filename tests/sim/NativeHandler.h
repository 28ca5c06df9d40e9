#pragma once
// The motor's side of the native register protocol: read requests
// (50 50 50 ...) answered with a read reply carrying NativeReadDataBytes data
// bytes, write requests (52 52 52 ...) acknowledged with 11 11 11. A frame for
// another address is taken off the line and not answered. Writing register
// 150 changes the device address once the acknowledgement has gone out.
// Its frame code is written from the device's point of view, independent of
// the library's.
#include <cstdint>
#include <vector>

#include "tests/sim/FrameCursor.h"
#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class NativeHandler : public ProtocolHandler {
 public:
  static constexpr const char* ProtocolName = "native";
  std::string Name() const override { return ProtocolName; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // The request at the start of data, as Handle records it (a read without
  // its value): Ok with rec filled in and rec.Frame its bytes, More when
  // data holds only its start, Bad when data starts no native request.
  // Also for handlers that fail some requests on purpose.
  static FrameCursor::Step Decode(const uint8_t* data, size_t size, RequestRecord& rec);

  // Device-side frame builders, also for other handlers and tests.
  static std::vector<uint8_t> Ack() { return {0x11, 0x11, 0x11}; }
  // 52 52 52 00 FF [FF 00] echo ~echo L ~L (d ~d)... AA AA, data least significant first.
  static std::vector<uint8_t> ReadReply(int reg, const std::vector<uint8_t>& dataBytes);
  // The four bytes of a 32-bit value, least significant first, padded with 0 to count.
  static std::vector<uint8_t> ValueBytes(int32_t value, int count);
};

}  // namespace wuxsim
