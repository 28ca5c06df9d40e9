/*
 * Implements the two fault handlers that the simulated motor asks before its standard handlers.
 * Each decodes the frame with the standard decoder for its protocol. A frame it does not want to
 * fake is passed on with NotMine, so the standard handler answers it. A frame it takes is recorded
 * in the device state and consumed by its decoded length, with a crafted reply or none.
 */
#include "tests/transfer/TestHandlers.h"

#include "tests/sim/CommandHandler.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"

namespace transfer_test {

namespace {

constexpr uint8_t WriteFlash = 0x56;

}  // namespace

wuxsim::HandleResult CommandFault::Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext&,
                                          wuxsim::DeviceState& state) {
  wuxsim::RequestRecord rec;
  if (auto s = wuxsim::CommandHandler::Decode(data, size, rec); s != wuxsim::FrameCursor::Step::Ok) {
    return wuxsim::FrameCursor::Incomplete(s);
  }
  // The check register moves on every flash-save frame that decodes, before the refusal test, so
  // it moves whether the save is refused or answered. Example: CheckRegister 202 with CheckStep 1
  // takes 202 from 5 to 6 on each save.
  if (data[0] == WriteFlash && CheckRegister != 0) state.Registers[CheckRegister] += CheckStep;
  if (Refused.count(data[0]) == 0) return wuxsim::HandleResult::NotMine();  // the standard handler answers
  state.Record(rec);
  // A refused frame is consumed with an empty reply, so the library never sees an acknowledgement
  // for it.
  return wuxsim::HandleResult::Done(rec.Frame.size(), {});
}

wuxsim::HandleResult RegisterFaults::Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                                            wuxsim::DeviceState& state) {
  using Step = wuxsim::FrameCursor::Step;
  wuxsim::RequestRecord rec;
  std::vector<uint8_t> reply;
  if (wuxsim::NativeHandler::Decode(data, size, rec) == Step::Ok) {
    if (rec.Kind != "read" || BrokenReads.count(rec.Register) == 0) return wuxsim::HandleResult::NotMine();
    // This is built as a real read reply for value 0 at width 4, so its length matches what the
    // library expects before the first byte is spoiled.
    reply = wuxsim::NativeHandler::ReadReply(static_cast<int>(rec.Register), wuxsim::NativeHandler::ValueBytes(0, 4));
    reply[0] ^= 1;
  } else if (wuxsim::ModuleHandler::Decode(data, size, rec) == Step::Ok) {
    if (rec.Kind == "read" && BrokenModuleReads.count(rec.Register) != 0) {
      // The form of a module read reply depends on whether the request came over UDP, so the
      // broken reply follows the link it came in on.
      reply = wuxsim::ModuleHandler::ReadReply(ctx.Link == wuxsim::LinkKind::Udp, wuxsim::ModuleHandler::ValueBytes(0));
      reply[0] ^= 1;
    } else if (rec.Kind == "write" && RefusedModuleWrites.count(rec.Register) != 0) {
      reply = {0x11, 0x11, 0x12};
    } else {
      return wuxsim::HandleResult::NotMine();
    }
  } else {
    // No whole register request: the standard handlers wait for the rest of
    // a frame, or take it.
    return wuxsim::HandleResult::NotMine();
  }
  state.Record(rec);
  return wuxsim::HandleResult::Done(rec.Frame.size(), reply);
}

}  // namespace transfer_test
