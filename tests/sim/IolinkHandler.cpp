#include "tests/sim/IolinkHandler.h"

namespace wuxsim {

uint8_t IolinkHandler::Checksum(uint8_t byte) {
  const unsigned a = byte ^ 0x52u;
  auto bit = [a](int n) { return (a >> n) & 1u; };
  // Bit 5: parity of the odd bits, bit 4: parity of the even bits, bits 3..0:
  // the parity of each pair, highest pair first.
  unsigned odd = 0, even = 0;
  for (int n = 1; n < 8; n += 2) odd ^= bit(n);
  for (int n = 0; n < 8; n += 2) even ^= bit(n);
  unsigned out = odd << 5 | even << 4;
  for (int pair = 3; pair >= 0; --pair) out |= (bit(2 * pair + 1) ^ bit(2 * pair)) << pair;
  return static_cast<uint8_t>(out);
}

HandleResult IolinkHandler::Handle(const uint8_t* data, size_t size, const RequestContext&,
                                   DeviceState& state) {
  if (size == 0) return HandleResult::NeedMore();
  if (data[0] != WakeUpRequest) return HandleResult::NotMine();
  if (size < 2) return HandleResult::NeedMore();

  RequestRecord r;
  r.Protocol = Name();
  r.Kind = "wakeup";
  r.Frame.assign(data, data + 2);
  state.Record(std::move(r));
  if (data[1] != Checksum(WakeUpRequest)) return HandleResult::Done(2, {});
  return HandleResult::Done(2, {status_, Checksum(status_)});
}

}  // namespace wuxsim
