// The platform COM port's transfers on Windows: COMMTIMEOUTS as the transport
// sets them (SetCommTimeouts), ReadFile and WriteFile waited for with a
// limit (overlapped), ClearCommError and PurgeComm, against a simulated
// motor on a pseudo-terminal of the Wine prefix. The motor is the line's
// other end: it sends nothing unasked, answers a register read with 19
// bytes (split or late as its fault knobs say), and once stopped reads
// nothing, so that the line fills and writes stall.
//
// Every test gives each of the five time-outs a value of its own, so that a
// field set from another one, or two fields swapped, change what is
// measured.
// Times are checked with a small margin below (a time-out never ends early)
// and a wide one above (the machine may be loaded).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <ostream>
#include <vector>

#include "platform/SerialPort.h"
#include "tests/simserver/ControlProtocol.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/NativeFrames.h"
#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/support/Text.h"

namespace {

using wuxsim::control::Hex;
using wuxtest::ElapsedMs;
namespace frames = wuxwin::frames;
using platform::CommTimeouts;

constexpr long long EarlyMs = 30;   // a timer of the system may fire this much early
constexpr long long LateMs = 2500;  // what a loaded machine may add
// The reply to a read of register 7.
const std::vector<uint8_t>& Reply = frames::ReplyRegister7Is0x12345678;

class SerialTimeouts : public ::testing::Test {
 protected:
  void SetUp() override {
    motor_.SetRegister(7, 0x12345678);
    com_ = motor_.AddPty();
  }

  // Starts the motor and opens its port as the transport does: queues,
  // properties, 19200 baud 8N1 with the RTS toggle.
  void Open(const wuxsim::FaultKnobs& faults = {}) {
    motor_.SetFaults(faults);
    motor_.Start();
    port_ = platform::SerialPort::Open(com_);
    ASSERT_NE(port_, nullptr) << "COM" << com_ << ": " << wuxwin::ErrorText(GetLastError());
    ASSERT_TRUE(port_->SetupQueues(8192, 8192));
    ASSERT_TRUE(port_->GetProperties());
    platform::LineSettings line;
    ASSERT_TRUE(port_->GetLine(line));
    line.BaudRate = 19200;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.RtsToggle = true;
    ASSERT_EQ(port_->SetLine(line), platform::SerialResult::Ok);
  }

  void SetTimeouts(const CommTimeouts& t) {
    ASSERT_TRUE(port_->SetTimeouts(t));
    const CommTimeouts& kept = port_->Timeouts();
    EXPECT_EQ(kept.ReadIntervalTimeout, t.ReadIntervalTimeout);
    EXPECT_EQ(kept.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutMultiplier);
    EXPECT_EQ(kept.ReadTotalTimeoutConstant, t.ReadTotalTimeoutConstant);
    EXPECT_EQ(kept.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutMultiplier);
    EXPECT_EQ(kept.WriteTotalTimeoutConstant, t.WriteTotalTimeoutConstant);
  }

  // Asks the motor for register 7; its 19-byte reply follows.
  void Request() {
    uint32_t written = 0;
    ASSERT_TRUE(port_->Write(frames::ReadRegister7.data(), 9, written, 2000));
    ASSERT_EQ(written, 9u);
  }

  // Bytes received and not read once they are `count` or more, within 5 s.
  uint32_t WaitForWaiting(uint32_t count) {
    uint32_t waiting = 0;
    for (int i = 0; i < 500; ++i) {
      EXPECT_TRUE(port_->BytesWaiting(waiting));
      if (waiting >= count) break;
      Sleep(10);
    }
    return waiting;
  }

  // Stops the motor, which then reads nothing more, and writes until the
  // line takes no more bytes: a write after this stalls until its time-outs
  // or its wait limit end it. (A pseudo-terminal makes room again now and
  // then as the kernel moves its buffers, so smaller and smaller writes
  // follow until a single byte stalls twice.)
  void FillLine() {
    motor_.Stop();
    SetTimeouts({0, 0, 100, 0, 100});
    const std::vector<uint8_t> block(4096, 0x33);
    for (const uint32_t size : {4096u, 1024u, 256u, 64u, 16u, 1u, 1u}) {
      for (int i = 0; i < 100; ++i) {
        uint32_t written = 0;
        ASSERT_TRUE(port_->Write(block.data(), size, written, 5000));
        if (written == 0) break;
      }
    }
  }

  wuxwin::RemoteMotor motor_;
  int com_ = 0;
  std::unique_ptr<platform::SerialPort> port_;
};

// No byte comes: a read of N bytes ends after multiplier x N + constant,
// whatever the interval, with nothing read and no failure.
TEST_F(SerialTimeouts, ReadFromASilentLineEndsAfterMultiplierTimesCountPlusConstant) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({50, 10, 300, 7, 170}));
  struct Case {
    uint32_t count;
    long long totalMs;
  };
  for (const Case& c : {Case{4, 340}, Case{200, 2300}}) {
    SCOPED_TRACE(c.count);
    uint8_t buffer[256];
    uint32_t got = 99;
    bool read = false;
    const long long ms = ElapsedMs([&] { read = port_->Read(buffer, c.count, got, 8000); });
    EXPECT_TRUE(read) << "a read that its time-outs end is no failure of the device";
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, c.totalMs - EarlyMs);
    EXPECT_LT(ms, c.totalMs + LateMs);
  }
}

// Bytes come and stop: the read ends once no byte has followed the last one
// for the interval, long before its total time-out; a pause shorter than the
// interval does not end it.
struct IntervalCase {
  int gapMs;  // the pause after the reply's first 5 bytes
  uint32_t interval;
  uint32_t got;
};

void PrintTo(const IntervalCase& c, std::ostream* out) {
  *out << "pause " << c.gapMs << " ms, interval " << c.interval << " ms";
}

class SerialInterval : public SerialTimeouts, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(SerialInterval, ReadEndsWhenTheIntervalPassesWithoutAByte) {
  const IntervalCase& c = GetParam();
  wuxsim::FaultKnobs split;
  split.SplitAt = 5;
  split.SplitGapMs = c.gapMs;
  ASSERT_NO_FATAL_FAILURE(Open(split));
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({c.interval, 0, 8000, 9, 130}));
  ASSERT_NO_FATAL_FAILURE(Request());
  uint8_t buffer[64];
  uint32_t got = 0;
  bool read = false;
  const long long ms = ElapsedMs([&] { read = port_->Read(buffer, sizeof buffer, got, 12000); });
  EXPECT_TRUE(read);
  ASSERT_EQ(got, c.got);
  EXPECT_EQ(Hex(buffer, got), wuxsim::control::Hex(std::vector<uint8_t>(Reply.begin(), Reply.begin() + got)));
  EXPECT_GE(ms, static_cast<long long>(c.interval) - EarlyMs);
  EXPECT_LT(ms, c.gapMs + c.interval + LateMs) << "ended by the total time-out, not the interval";
}

INSTANTIATE_TEST_SUITE_P(Pause, SerialInterval,
                         ::testing::Values(IntervalCase{50, 600, 19}, IntervalCase{1500, 200, 5}),
                         [](const auto& info) {
                           return info.param.gapMs < static_cast<int>(info.param.interval) ? "ShorterThanInterval"
                                                                                             : "LongerThanInterval";
                         });

// A read that gets every byte it asked for returns as they are there; the
// reply comes late, so that the read waits for it.
TEST_F(SerialTimeouts, ReadOfAllItsBytesReturnsWhenTheyAreThere) {
  wuxsim::FaultKnobs late;
  late.ReplyDelayMs = 300;
  ASSERT_NO_FATAL_FAILURE(Open(late));
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({1000, 100, 5000, 11, 140}));
  ASSERT_NO_FATAL_FAILURE(Request());
  uint8_t buffer[64] = {};
  uint32_t got = 0;
  bool read = false;
  const long long ms =
      ElapsedMs([&] { read = port_->Read(buffer, static_cast<uint32_t>(Reply.size()), got, 10000); });
  EXPECT_TRUE(read);
  ASSERT_EQ(got, Reply.size());
  EXPECT_EQ(Hex(buffer, got), wuxsim::control::Hex(Reply));
  EXPECT_GE(ms, 300 - EarlyMs) << "the reply was not there yet";
  EXPECT_LT(ms, 300 + 1000 + 500) << "waited for a time-out after the last byte";
}

// The wait limit bounds a read whose time-outs would let it go on: it ends
// then with the bytes that came until then, as a success.
TEST_F(SerialTimeouts, WaitLimitEndsAReadWithWhatCame) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({0, 0, 20000, 13, 150}));
  ASSERT_NO_FATAL_FAILURE(Request());
  uint8_t buffer[64] = {};
  uint32_t got = 0;
  bool read = false;
  const long long ms = ElapsedMs([&] { read = port_->Read(buffer, sizeof buffer, got, 300); });
  EXPECT_TRUE(read);
  EXPECT_EQ(Hex(buffer, got), wuxsim::control::Hex(Reply));
  EXPECT_GE(ms, 300 - EarlyMs);
  EXPECT_LT(ms, 300 + 1500);

  // The port reads on afterwards: nothing of the cancelled read is left over.
  ASSERT_NO_FATAL_FAILURE(Request());
  ASSERT_TRUE(port_->Read(buffer, static_cast<uint32_t>(Reply.size()), got, 5000));
  EXPECT_EQ(Hex(buffer, got), wuxsim::control::Hex(Reply));
}

// On a line that takes no more bytes a write of N bytes ends after
// multiplier x N + constant, with what went out, as a success.
TEST_F(SerialTimeouts, WriteToAFullLineEndsAfterMultiplierTimesCountPlusConstant) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(FillLine());
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({11, 13, 17, 20, 100}));
  struct Case {
    uint32_t count;
    long long totalMs;
  };
  const std::vector<uint8_t> bytes(64, 0x44);
  for (const Case& c : {Case{5, 200}, Case{50, 1100}}) {
    SCOPED_TRACE(c.count);
    uint32_t written = 99;
    bool wrote = false;
    const long long ms = ElapsedMs([&] { wrote = port_->Write(bytes.data(), c.count, written, 8000); });
    EXPECT_TRUE(wrote) << "a write that its time-outs end is no failure of the device";
    ASSERT_LT(written, c.count) << "the line took the bytes: it was not full";
    EXPECT_GE(ms, c.totalMs - EarlyMs);
    EXPECT_LT(ms, c.totalMs + LateMs);
  }
}

// The wait limit bounds a write whose time-outs would let it go on.
TEST_F(SerialTimeouts, WaitLimitEndsAWrite) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(FillLine());
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({12, 14, 18, 0, 20000}));
  const std::vector<uint8_t> bytes(50, 0x55);
  uint32_t written = 99;
  bool wrote = false;
  const long long ms = ElapsedMs([&] { wrote = port_->Write(bytes.data(), 50, written, 300); });
  EXPECT_TRUE(wrote);
  EXPECT_LT(written, 50u);
  EXPECT_GE(ms, 300 - EarlyMs);
  EXPECT_LT(ms, 300 + 1500);
}

// BytesWaiting counts what the driver holds; DiscardInput drops it, so that
// the next read sees only what comes after.
TEST_F(SerialTimeouts, DiscardInputDropsWhatWasReceived) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(SetTimeouts({20, 3, 300, 5, 160}));
  uint32_t waiting = 99;
  ASSERT_TRUE(port_->BytesWaiting(waiting));
  EXPECT_EQ(waiting, 0u);
  ASSERT_NO_FATAL_FAILURE(Request());
  EXPECT_EQ(WaitForWaiting(static_cast<uint32_t>(Reply.size())), Reply.size());

  EXPECT_TRUE(port_->DiscardInput());
  ASSERT_TRUE(port_->BytesWaiting(waiting));
  EXPECT_EQ(waiting, 0u);
  uint8_t buffer[64] = {};
  uint32_t got = 99;
  ASSERT_TRUE(port_->Read(buffer, static_cast<uint32_t>(Reply.size()), got, 5000));
  EXPECT_EQ(got, 0u) << "read what was discarded: " << Hex(buffer, got);

  ASSERT_NO_FATAL_FAILURE(Request());
  ASSERT_TRUE(port_->Read(buffer, static_cast<uint32_t>(Reply.size()), got, 5000));
  EXPECT_EQ(Hex(buffer, got), wuxsim::control::Hex(Reply));
}

}  // namespace
