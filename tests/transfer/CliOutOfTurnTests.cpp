// The console program against a motor that answers out of turn: one register
// read answered after the exchange's time-out, one register write
// acknowledged twice. Every request starts clean, so neither answer is taken
// for a later request: the transfer passes and the motor holds exactly the
// merged values and the ePLC program.
#include <gtest/gtest.h>

#include <memory>

#include "tests/sim/CommandHandler.h"
#include "tests/sim/Device.h"
#include "tests/sim/EplcHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/support/DeviceLog.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

constexpr int LateRegister = 21;
constexpr int LateByMs = 500;  // the serial read of 19 bytes gives up after about 220 ms

// The native protocol, with one late answer to the first read of
// LateRegister and one acknowledgement sent twice for the first write.
class OutOfTurnMotor : public wuxsim::NativeHandler {
 public:
  wuxsim::HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                              wuxsim::DeviceState& state) override {
    wuxsim::HandleResult r = NativeHandler::Handle(data, size, ctx, state);
    if (r.status != wuxsim::HandleResult::Status::Consumed || state.Log.empty()) return r;
    const wuxsim::RequestRecord& request = state.Log.back();
    if (!answeredLate && request.Kind == "read" && request.Register == LateRegister) {
      state.Faults.LateReplies = 1;
      state.Faults.LateByMs = LateByMs;
      answeredLate = true;
    }
    if (!acknowledgedTwice && request.Kind == "write") {
      state.Faults.RepeatReplies = 1;
      acknowledgedTwice = true;
    }
    return r;
  }

  bool answeredLate = false;
  bool acknowledgedTwice = false;
};

using CliOutOfTurn = ProgramFolder;

TEST_F(CliOutOfTurn, LateReadAndDoubleAcknowledgementStillTransferExactly) {
  wuxsim::Device device(false);
  const OutOfTurnMotor* motor = device.AddHandler<OutOfTurnMotor>();
  device.AddHandler<wuxsim::CommandHandler>();
  device.AddHandler<wuxsim::EplcHandler>();
  device.AddPty(dir / "com/COM4");
  device.SetRegister(20, 0x11223344);
  device.SetRegister(LateRegister, 0x55667788);
  device.SetRegister(22, 0x0A0B0C0D);
  device.Start();

  // Each record replaces one byte of the value read: a value taken from the
  // wrong answer would show in the bytes kept.
  SetupFile file;
  file.Records = {{20, 0x05, 0, 7, 0xFFFFFFFF},
                  {LateRegister, 0x0A00, 8, 15, 0xFFFFFFFF},
                  {22, 0x030000, 16, 23, 0xFFFFFFFF}};
  file.Eplc = wuxtest::Sequence(40, 1);
  WriteSetupFile(dir / "setup.qvm", file);

  const ProgramRun run = Run({"setup.qvm", "4"});
  SCOPED_TRACE(wuxtest::Traffic(device, 40));
  ASSERT_FALSE(run.Lines().empty()) << run.Output;
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 1 : Passed") << run.Output;
  EXPECT_EQ(run.Status, 1);
  device.Stop();
  EXPECT_TRUE(device.With([&](wuxsim::DeviceState&) { return motor->answeredLate && motor->acknowledgedTwice; }))
      << "the motor did not misbehave as planned";

  EXPECT_EQ(device.Register(20), 0x11223305);
  EXPECT_EQ(device.Register(LateRegister), 0x55660A88);
  EXPECT_EQ(device.Register(22), 0x0A030C0D);
  const std::vector<uint8_t> program = device.With(
      [](wuxsim::DeviceState& s) { return s.Blobs[wuxsim::EplcHandler::ProgramKey]; });
  ASSERT_GE(program.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + 40), wuxtest::Sequence(40, 1));
}

}  // namespace
}  // namespace transfer_test
