#pragma once
// The motor's side of the three command frames without data: enter safe mode
// (54 54 54 A ~A AA AA), leave it (55 ...) and save to flash (56 ...), each
// acknowledged with 11 11 11. Safe mode lives in DeviceState::SafeMode; the
// flash saves are counted in the blob FlashSavesKey. A frame for another
// address is taken off the line and not answered.
#include <cstdint>
#include <string>

#include "tests/sim/FrameCursor.h"
#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class CommandHandler : public ProtocolHandler {
 public:
  static constexpr const char* ProtocolName = "command";
  std::string Name() const override { return ProtocolName; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // Knob (change it under the device's lock): enter-safe-mode frames are
  // decoded but never answered, and safe mode is not entered.
  bool RefuseSafeMode = false;

  static constexpr const char* FlashSavesKey = "flash_saves";
  static uint32_t FlashSaves(const DeviceState& state);
  // The request at the start of data, as Handle records it: Ok with rec
  // filled in and rec.Frame its bytes, More when data holds only its start,
  // Bad when data starts no command frame.
  static FrameCursor::Step Decode(const uint8_t* data, size_t size, RequestRecord& rec);
  // Record kinds: "entersafemode", "exitsafemode", "writeflash".
  static const char* KindOf(uint8_t command);
};

}  // namespace wuxsim
