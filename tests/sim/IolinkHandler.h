#pragma once
// An IO-Link master's answer to the wake-up request: the request A2 and its
// checksum is answered with the master's status byte and that byte's
// checksum; a request with a wrong checksum goes unanswered. Works on a
// serial line and over UDP. Requests are logged with Protocol "iolink",
// Kind "wakeup". Wrong or short answers come from the device's fault knobs.
#include <cstdint>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class IolinkHandler : public ProtocolHandler {
 public:
  explicit IolinkHandler(uint8_t status = 0x05) : status_(status) {}
  std::string Name() const override { return "iolink"; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // The status byte of the next answers (change it under the device's lock).
  void SetStatus(uint8_t status) { status_ = status; }

  // The IO-Link checksum (seed 0x52, folded to six bits) of one byte.
  static uint8_t Checksum(uint8_t byte);

  static constexpr uint8_t WakeUpRequest = 0xA2;

 private:
  uint8_t status_;
};

}  // namespace wuxsim
