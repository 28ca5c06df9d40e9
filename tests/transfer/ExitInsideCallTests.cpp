// The process ends on the thread that is inside a library call: a signal
// handler that calls exit() while its thread reads a register of a motor
// that never answers, or while it transfers a setup file, and a bound
// communication library that calls exit() inside the loader's Configure.
// Each exit path finds its own thread holding the call's turn and must not
// wait for it: the program (child/ExitInsideCall.cpp) ends at once with the
// status that exit() gave, a call that an exit handler makes again on that
// thread fails at once, and no sanitizer finds a fault on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/sim/DeviceState.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Timing.h"
#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

constexpr int HandlerStatus = 7;
constexpr int BoundLibraryStatus = 9;
// A program that ends as it should takes well under a second here; one whose
// exit waits for its own call never ends and is stopped after this.
constexpr int EndLimitMs = 15000;
// Every reply leaves the motor this late, so that the transfer is still in
// its write pass when the signal comes.
constexpr int ReplyDelayMs = 25;

struct Outcome {
  int status = -1000;
  int64_t ms = 0;
  std::string output;
};

// Runs the program to its end (or stops it after EndLimitMs); `during`, if
// given, runs while the program does.
template <class During>
Outcome RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env, TempDir& dir,
               During during) {
  std::vector<std::string> argv{std::string(WUX_TEST_BIN_DIR) + "/exit_inside_call"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string outputPath = dir / "output.txt";
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(output, 0);
  Outcome run;
  const auto start = wuxtest::Clock::now();
  wuxtest::ChildProcess program(argv, env, output);
  close(output);
  during();
  bool ended = false;
  run.status = wuxtest::WaitAtMost(program, EndLimitMs, ended);
  run.ms = wuxtest::MsSince(start);
  run.output = ReadFile(outputPath);
  EXPECT_TRUE(ended) << "the program still ran after " << EndLimitMs << " ms:\n" << run.output;
  return run;
}

// failure: what the library's call from an exit handler on the exiting
// thread returns at once (GetRegister 0, the loader's Configure -2).
void ExpectEndedInsideTheCall(const Outcome& run, int status, int failure) {
  EXPECT_EQ(run.status, status) << "(-1000 - n: signal n)\n" << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("calling\n"));
  EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("call returned")));
  EXPECT_THAT(run.output, ::testing::HasSubstr("again at exit: " + std::to_string(failure) + "\n"));
  EXPECT_FALSE(wuxtest::SanitizerReported(run.output)) << run.output;
}

TEST(ExitInsideACall, SignalHandlerDuringACommunicationLibraryRead) {
  TempDir dir;
  wuxtest::PseudoTerminal line;  // nobody answers on the master side
  line.LinkAs(dir / "COM3");
  const Outcome run = RunChild({"read", "3"}, {"WUX_COM_DIR=" + dir.Path()}, dir, [] {});
  ExpectEndedInsideTheCall(run, HandlerStatus, 0);
  // The read alone would take about 2.4 s (ten attempts); the exit cuts it.
  EXPECT_LT(run.ms, 2000) << run.output;
}

TEST(ExitInsideACall, SignalHandlerDuringATransfer) {
  TempDir dir;
  TestMotor motor(TestMotor::Link::Pty, dir / "COM4");
  wuxsim::FaultKnobs slow;
  slow.ReplyDelayMs = ReplyDelayMs;
  motor.Device.SetFaults(slow);
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) records.push_back({static_cast<uint64_t>(20 + i), 100 + i});
  const std::string setup = WriteSetupFile(dir / "setup.qvm", File("80", "0", records));
  motor.Start();
  const std::string fifo = dir / "go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int go = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(go, 0);

  const Outcome run = RunChild({"transfer", setup, "4", fifo}, {"WUX_COM_DIR=" + dir.Path()}, dir, [&] {
    // In the write pass: the motor is in safe mode.
    const bool inSafeMode = wuxtest::WaitFor([&] { return !motor.Requests("command", "entersafemode").empty(); },
                                             EndLimitMs);
    EXPECT_TRUE(inSafeMode) << "the transfer never entered safe mode";
    EXPECT_EQ(write(go, "g", 1), 1);
  });
  close(go);
  ExpectEndedInsideTheCall(run, HandlerStatus, -2);
  // Cut short: the motor did not get the whole transfer.
  EXPECT_TRUE(motor.Requests("command", "exitsafemode").empty());
}

TEST(ExitInsideACall, BoundLibraryCallsExitInsideTheLoadersConfigure) {
  TempDir dir;
  const Outcome run = RunChild({"bound", std::string(WUX_LOADER_FAKE_DIR) + "/fakecom_complete.so"},
                             {"FAKE_EXIT_IN_CONFIGURE=" + std::to_string(BoundLibraryStatus)}, dir, [] {});
  ExpectEndedInsideTheCall(run, BoundLibraryStatus, -2);
}

}  // namespace
}  // namespace transfer_test
