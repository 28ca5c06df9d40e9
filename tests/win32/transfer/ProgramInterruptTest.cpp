// QvmFileLoader.exe interrupted from its console: Ctrl-C or Ctrl-Break
// during the transfer prints one line that says so and ends the program
// with STATUS_CONTROL_C_EXIT, sending nothing more to the motor; before the
// transfer the console's default handling ends it without that line.
//
// The Windows program has no signals: SIGTERM and SIGHUP of the Linux tests
// have no counterpart here, and closing the console (CTRL_CLOSE_EVENT, line
// "signal 1") cannot be caused by a test. Under Wine 8 Ctrl-Break cannot be
// sent either (GenerateConsoleCtrlEvent refuses it): that case is skipped
// there.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/support/ConsoleProgram.h"
#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/support/WineSide.h"
#include "tests/win32/transfer/MotorSteps.h"
#include "tests/win32/transfer/ProgramFolder.h"
#include "tests/win32/transfer/SetupFiles.h"
#include "tests/win32/transfer/TransferScene.h"

namespace wintransfer {
namespace {

constexpr DWORD StatusControlCExit = 0xC000013A;
// 128 blocks with 50 ms between two: seconds of transfer to interrupt.
constexpr size_t ProgramBytes = 16384;
// Requests before the first ePLC block: the link poll, the read of
// register 20, safe mode, the write, the ePLC stop and new-program commands.
constexpr size_t RequestsBeforeTheFirstBlock = 6;
// A program ended by the event is gone at once; one that carried on would
// still be sending blocks for seconds.
constexpr int EndLimitMs = 10000;

std::string InterruptedLine(int number) {
  return "Transfer interrupted by signal " + std::to_string(number) +
         ": the motor may be left in safe mode with part of its setup written; run the transfer again to "
         "complete it.";
}

size_t Count(const std::vector<std::string>& steps, const std::string& prefix) {
  size_t n = 0;
  for (const auto& s : steps) n += s.rfind(prefix, 0) == 0;
  return n;
}

struct EventCase {
  const char* name;
  DWORD event;
  int number;  // the signal the line names
};
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class ProgramInterrupt : public ProgramFolder, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ProgramInterrupt, DuringTheTransferLeavesItsLineAndStopsAtOnce) {
  const EventCase& c = GetParam();
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  qvmgen::QvmFile file = File("80", "0", {Rec(20, 5)});
  file.Eplc = std::vector<uint8_t>(ProgramBytes, 0xA5);
  WriteSetupFile(dir / L"long.qvm", file);

  wuxwin::ConsoleProgram program({Program(), L"long.qvm", std::to_wstring(com)});
  ASSERT_TRUE(motor.WaitForRequests(RequestsBeforeTheFirstBlock + 1, 60000)) << "the ePLC download never started";
  std::string reason;
  if (!program.Send(c.event, reason)) GTEST_SKIP() << "the event cannot be sent here: " << reason;
  const wuxwin::ProgramRun run = program.Wait(EndLimitMs);
  EXPECT_FALSE(run.TimedOut) << "still running after the event";
  EXPECT_EQ(run.ExitCode, StatusControlCExit);
  EXPECT_EQ(run.Lines(), Join(Banner, {"Transfering file... Please wait ", InterruptedLine(c.number)})) << run.Output;

  // The transfer stopped where it was: part of the program sent, safe mode
  // not left.
  const std::vector<std::string> steps = Steps(motor.Requests());
  EXPECT_LT(Count(steps, "eplc block"), ProgramBytes / 128);
  EXPECT_EQ(Count(steps, "command exitsafemode"), 0u);
  EXPECT_TRUE(motor.SafeMode());
}

INSTANTIATE_TEST_SUITE_P(Console, ProgramInterrupt,
                         ::testing::Values(EventCase{"CtrlC", CTRL_C_EVENT, 2},
                                           EventCase{"CtrlBreak", CTRL_BREAK_EVENT, 21}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the program still polls a silent motor, Ctrl-C ends it as any
// console program: no interrupted-transfer line, nothing sent after it. The
// console's default handling ends a process with STATUS_CONTROL_C_EXIT on
// Windows, with 0 under Wine 8.
TEST_F(ProgramFolder, CtrlCBeforeTheTransferEndsWithoutTheLine) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.SetFaults({.Silent = true});
  motor.Start();
  wuxwin::ConsoleProgram program({Program(), L"setup.qvm", std::to_wstring(com)});
  ASSERT_TRUE(motor.WaitForRequests(2, 60000)) << "the link poll never started";
  std::string reason;
  if (!program.Send(CTRL_C_EVENT, reason)) GTEST_SKIP() << "Ctrl-C cannot be sent here: " << reason;
  const wuxwin::ProgramRun run = program.Wait(EndLimitMs);
  EXPECT_FALSE(run.TimedOut) << "still running after Ctrl-C";
  EXPECT_EQ(run.ExitCode, wuxwin::UnderWine() ? 0 : StatusControlCExit);
  EXPECT_EQ(run.Lines(), Banner) << run.Output;
  const std::vector<std::string> steps = Steps(motor.Requests());
  EXPECT_EQ(steps, std::vector<std::string>(steps.size(), LinkPoll));
}

}  // namespace
}  // namespace wintransfer
