// A simulated motor held by the simulator server on the Linux side, reached
// from Windows as COM<n> of the Wine prefix through Win32 alone (CreateFileW
// overlapped, SetCommState, SetCommTimeouts, ReadFile, WriteFile): the bytes
// it answers with, and its request log, at the line speeds the libraries use.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/simserver/ControlProtocol.h"
#include "tests/win32/support/ComPort.h"
#include "tests/win32/support/NativeFrames.h"
#include "tests/win32/support/RemoteMotor.h"

namespace {

namespace frames = wuxwin::frames;

// A whole frame arrives within the total; the interval ends a read at a pause.
constexpr COMMTIMEOUTS LineTimeouts = {50, 0, 2000, 0, 2000};

std::string Hex(const std::vector<uint8_t>& bytes) { return wuxsim::control::Hex(bytes); }

class SerialSmoke : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override {
    motor_.SetRegister(7, 0x12345678);
    com_ = motor_.AddPty();
    motor_.Start();
  }
  wuxwin::RemoteMotor motor_;
  int com_ = 0;
};

TEST_P(SerialSmoke, MotorAnswersReadAndWriteOnItsComPort) {
  wuxwin::ComPort port(com_);
  port.Configure(GetParam());
  port.SetTimeouts(LineTimeouts);
  port.Purge();

  port.Write(frames::ReadRegister7);
  EXPECT_EQ(Hex(port.Read(frames::ReplyRegister7Is0x12345678.size())), Hex(frames::ReplyRegister7Is0x12345678));
  port.Write(frames::Write258ToRegister5);
  EXPECT_EQ(Hex(port.Read(frames::Acknowledged.size())), Hex(frames::Acknowledged));
  DWORD errors = 0;
  EXPECT_EQ(port.Status(&errors).cbInQue, 0u);
  EXPECT_EQ(errors, 0u);

  EXPECT_EQ(motor_.Register(5), 258);
  const auto log = motor_.Requests("native");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Kind, "read");
  EXPECT_EQ(log[0].Register, 7);
  EXPECT_EQ(log[0].Link, wuxsim::LinkKind::Serial);
  EXPECT_EQ(Hex(log[0].Frame), Hex(frames::ReadRegister7));
  EXPECT_EQ(log[1].Kind, "write");
  EXPECT_EQ(log[1].Value, 258);
  EXPECT_EQ(log[1].Width, 4);
  EXPECT_TRUE(log[1].Answered);
}

// The library reads as a caller of ReadFile does: more than a reply holds,
// ended by the pause after the reply (the interval time-out) with what came.
TEST_P(SerialSmoke, ReadForMoreEndsAtThePauseWithTheReply) {
  wuxwin::ComPort port(com_);
  port.Configure(GetParam());
  port.SetTimeouts(LineTimeouts);
  port.Write(frames::ReadRegister7);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Hex(port.ReadOnce(64)), Hex(frames::ReplyRegister7Is0x12345678));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(ms.count(), 1500) << "ended by the total time-out, not the interval";
}

INSTANTIATE_TEST_SUITE_P(Baud, SerialSmoke, ::testing::Values(DWORD{9600}, DWORD{19200}),
                         [](const auto& info) { return std::to_string(info.param); });

// A fault knob set from Windows silences the motor: the read ends with
// nothing when its total time-out is up, and the motor logs the request as
// unanswered.
TEST(SerialSmokeFaults, SilentMotorLeavesTheReadEmptyAtItsTimeOut) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.SetFaults({.Silent = true});
  motor.Start();
  wuxwin::ComPort port(com);
  port.Configure(19200);
  port.SetTimeouts({50, 0, 300, 0, 2000});
  port.Write(frames::ReadRegister7);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(port.ReadOnce(frames::ReplyRegister7Is0x12345678.size()).empty());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(ms.count(), 250);
  EXPECT_LT(ms.count(), 5000);
  ASSERT_TRUE(motor.WaitForRequests(1, 2000));
  EXPECT_FALSE(motor.Requests()[0].Answered);
  EXPECT_TRUE(motor.Faults().Silent);
}

}  // namespace
