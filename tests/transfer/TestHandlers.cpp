#include "tests/transfer/TestHandlers.h"

namespace transfer_test {

wuxsim::HandleResult CommandFault::Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                                          wuxsim::DeviceState& state) {
  // C C C A ~A AA AA
  if (size < 7 || data[0] < 0x54 || data[0] > 0x56 || data[1] != data[0] || data[2] != data[0] ||
      data[4] != static_cast<uint8_t>(~data[3]) || data[5] != 0xAA || data[6] != 0xAA) {
    return wuxsim::HandleResult::NotMine();
  }
  if (data[0] == 0x56 && RisingRegister != 0) state.Registers[RisingRegister] += 1;
  if (Refused.count(data[0]) == 0) return wuxsim::HandleResult::NotMine();  // the standard handler answers
  wuxsim::RequestRecord rec;
  rec.Protocol = Name();
  rec.Kind = data[0] == 0x54 ? "entersafemode" : data[0] == 0x55 ? "exitsafemode" : "writeflash";
  rec.Address = data[3];
  rec.Frame.assign(data, data + 7);
  rec.Link = ctx.Link;
  state.Record(rec);
  return wuxsim::HandleResult::Done(7, {});
}

}  // namespace transfer_test
