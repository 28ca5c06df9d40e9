// The console program ended by a signal. During the transfer SIGINT, SIGTERM
// and SIGHUP leave one line that says the transfer was interrupted, and the
// process dies of that signal (128 + its number to a shell), with no attempt
// to tidy up the motor. A rejected setup file can end with the same status;
// the last line tells the two apart. Outside the transfer, and for a signal
// the program was started ignoring, nothing changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/sim/Device.h"
#include "tests/support/Timing.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

// A program this large keeps the transfer busy for seconds: 64 blocks with
// 50 ms between two.
constexpr size_t ProgramBytes = 8192;
constexpr size_t ProgramBlocks = ProgramBytes / 128;
// Far beyond what the steps before the program's first block take.
constexpr int StartLimitMs = 20000;
// A program ended by a signal is gone at once; one that carried on would
// still be sending blocks.
constexpr int EndLimitMs = 3000;
// A whole transfer of the large program, with room to spare.
constexpr int TransferLimitMs = 60000;

std::string InterruptedLine(int signalNumber) {
  return "Transfer interrupted by signal " + std::to_string(signalNumber) +
         ": the motor may be left in safe mode with part of its setup written; run the transfer again to "
         "complete it.";
}

// The status a shell gives a child: its exit code, or 128 + the signal that
// ended it.
int ShellStatus(int waitStatus) { return waitStatus <= -1000 ? 128 + (-1000 - waitStatus) : waitStatus; }

// A setup file's text without its [Kelvar Version: ...] line: header code 2.
std::string WithoutKelvarLine(std::string text) {
  const size_t kelvar = text.find("[Kelvar Version:");
  if (kelvar == std::string::npos) throw std::runtime_error("no Kelvar line to take out");
  text.erase(kelvar, text.find('\n', kelvar) + 1 - kelvar);
  return text;
}

// The only child process of a process, -1 when it has none or several.
pid_t OnlyChildOf(pid_t parent) {
  const std::string id = std::to_string(parent);
  std::istringstream children(ReadFile("/proc/" + id + "/task/" + id + "/children"));
  pid_t child = -1;
  pid_t other = -1;
  children >> child >> other;
  return other == -1 ? child : -1;
}

// The script of docs/qvmfileloader.md (section Scripts), as it stands there.
std::string DocumentedScript() {
  const std::string page = ReadFile(std::string(WUX_SOURCE_DIR) + "/docs/qvmfileloader.md");
  std::string script;
  bool inside = false;
  for (const std::string& line : wuxtest::SplitLines(page)) {
    if (line == "## Scripts") {
      inside = true;
    } else if (inside && line.rfind("    ", 0) == 0) {
      script += line.substr(4) + "\n";
    } else if (inside && !line.empty() && !script.empty()) {
      break;
    }
  }
  return script;
}

// The program run against a motor on com/COM4 with a setup file whose ePLC
// program takes seconds to send; its output collected from a pipe.
class CliInterrupt : public ProgramFolder {
 protected:
  void SetUp() override {
    ProgramFolder::SetUp();
    SetupFile file = File("80", "0", {{20, 5}});
    file.Eplc = wuxtest::Sequence(ProgramBytes, 1);
    WriteSetupFile(dir / "long.qvm", file);
    motor.AddPty(dir / "com/COM4");
  }

  void Start(const std::vector<std::string>& argv, std::vector<std::string> env = {},
             const std::string& cwd = "") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (output_ >= 0) close(output_);
    output_ = fds[0];
    env.push_back(ComDir());
    program = std::make_unique<wuxtest::ChildProcess>(argv, env, fds[1], cwd);
    close(fds[1]);  // the program holds the only write end now
  }

  size_t Requests(const std::string& protocol, const std::string& kind) {
    size_t seen = 0;
    for (const auto& r : motor.Requests()) seen += r.Protocol == protocol && r.Kind == kind;
    return seen;
  }

  // Waits until the motor has taken n requests of this protocol and kind.
  bool AwaitRequests(const std::string& protocol, const std::string& kind, size_t n, int limitMs) {
    return wuxtest::WaitFor([&] { return Requests(protocol, kind) >= n; }, limitMs);
  }

  // The program's end as ChildProcess::Wait gives it, and everything it printed.
  wuxtest::ProgramRun Finish(int limitMs) {
    wuxtest::ProgramRun run;
    bool ended = false;
    run.Status = wuxtest::WaitAtMost(*program, limitMs, ended);
    EXPECT_TRUE(ended) << "the program did not end in time";
    char buffer[4096];
    for (ssize_t n; (n = read(output_, buffer, sizeof buffer)) > 0;) run.Output.append(buffer, static_cast<size_t>(n));
    return run;
  }

  void TearDown() override {
    program.reset();
    if (output_ >= 0) close(output_);
  }

  wuxsim::Device motor;
  std::unique_ptr<wuxtest::ChildProcess> program;

 private:
  int output_ = -1;
};

class CliInterruptBySignal : public CliInterrupt, public ::testing::WithParamInterface<int> {};

// Sent once the first block of the ePLC program reached the motor: the
// transfer is well under way. The line comes last, the process dies of the
// signal itself, before the program is through, and the motor is left in
// safe mode.
TEST_P(CliInterruptBySignal, SaysSoAndDiesOfTheSignal) {
  const int signalNumber = GetParam();
  motor.Start();
  Start({dir / "QvmFileLoader", "long.qvm", "4"});
  ASSERT_TRUE(AwaitRequests("eplc", "block", 1, StartLimitMs)) << "no ePLC block reached the motor";
  program->Signal(signalNumber);
  const wuxtest::ProgramRun run = Finish(EndLimitMs);

  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 2u) << run.Output;
  EXPECT_EQ(lines[lines.size() - 2], "Transfering file... Please wait ") << run.Output;
  EXPECT_EQ(lines.back(), InterruptedLine(signalNumber)) << run.Output;
  EXPECT_EQ(run.Status, -1000 - signalNumber) << "the process did not die of the signal";
  EXPECT_EQ(ShellStatus(run.Status), 128 + signalNumber);

  motor.Stop();
  EXPECT_LT(Requests("eplc", "block"), ProgramBlocks) << "the transfer had ended before the signal";
  EXPECT_EQ(Requests("command", "exitsafemode"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Ctrl-C during the transfer and a file without its Kelvar line (header code
// 2) both give 130; the last line tells them apart.
TEST_F(CliInterrupt, SameStatusAsARejectedFileButAnotherLastLine) {
  motor.Start();
  Start({dir / "QvmFileLoader", "long.qvm", "4"});
  ASSERT_TRUE(AwaitRequests("eplc", "block", 1, StartLimitMs)) << "no ePLC block reached the motor";
  program->Signal(SIGINT);
  const wuxtest::ProgramRun interrupted = Finish(EndLimitMs);

  WriteFile(dir / "nokelvar.qvm", WithoutKelvarLine(ReadFile(dir / "setup.qvm")));
  const wuxtest::ProgramRun rejected = Run({"nokelvar.qvm", "4"});

  ASSERT_FALSE(interrupted.Lines().empty());
  ASSERT_FALSE(rejected.Lines().empty());
  EXPECT_EQ(ShellStatus(interrupted.Status), 130);
  EXPECT_EQ(ShellStatus(rejected.Status), 130);
  EXPECT_EQ(interrupted.Lines().back(), InterruptedLine(SIGINT)) << interrupted.Output;
  EXPECT_EQ(rejected.Lines().back(), "Transfer finished, retuncode: -2147483646 : Failed") << rejected.Output;
}

// The documented script tells the two 130s apart by the last line: once
// with SIGINT sent to the program alone during the transfer (the script goes
// on), once with a file without its Kelvar line.
TEST_F(CliInterrupt, DocumentedScriptTellsThemApart) {
  const std::string script = DocumentedScript();
  ASSERT_NE(script.find("QvmFileLoader \"$FILE\" 4"), std::string::npos) << script;
  WriteFile(dir / "nokelvar.qvm", WithoutKelvarLine(ReadFile(dir / "setup.qvm")));
  motor.Start();
  const std::string path = "PATH=" + dir.Path() + ":" + getenv("PATH");

  Start({"sh", "-c", script}, {path, "FILE=long.qvm"}, dir.Path());
  ASSERT_TRUE(AwaitRequests("eplc", "block", 1, StartLimitMs)) << "no ePLC block reached the motor";
  const pid_t loader = OnlyChildOf(program->Pid());
  ASSERT_GT(loader, 0) << "no program under the script's shell";
  kill(loader, SIGINT);
  wuxtest::ProgramRun run = Finish(EndLimitMs);
  EXPECT_EQ(run.Output, "transfer interrupted: run it again\n") << ReadFile(dir / "transfer.log");

  Start({"sh", "-c", script}, {path, "FILE=nokelvar.qvm"}, dir.Path());
  run = Finish(TransferLimitMs);
  EXPECT_EQ(run.Output, "setup file rejected\n") << ReadFile(dir / "transfer.log");
}

// Before the transfer (here while the link poll waits for a silent motor)
// SIGINT keeps its default action: the process dies of it and prints nothing
// more.
TEST_F(CliInterrupt, SignalBeforeTheTransferPrintsNothing) {
  motor.SetFaults({.Silent = true});
  motor.Start();
  Start({dir / "QvmFileLoader", "long.qvm", "4"});
  ASSERT_TRUE(AwaitRequests("native", "read", 1, StartLimitMs)) << "the link poll did not start";
  program->Signal(SIGINT);
  const wuxtest::ProgramRun run = Finish(EndLimitMs);
  EXPECT_EQ(run.Lines(), Banner) << run.Output;
  EXPECT_EQ(run.Status, -1000 - SIGINT);
}

// Started through nohup, the program ignores SIGHUP during the transfer too,
// and the transfer goes on to its end.
TEST_F(CliInterrupt, IgnoredHangUpStaysIgnored) {
  motor.Start();
  Start({"nohup", dir / "QvmFileLoader", "long.qvm", "4"});
  ASSERT_TRUE(AwaitRequests("eplc", "block", 1, StartLimitMs)) << "no ePLC block reached the motor";
  program->Signal(SIGHUP);
  const wuxtest::ProgramRun run = Finish(TransferLimitMs);
  ASSERT_FALSE(run.Lines().empty()) << run.Output;
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 1 : Passed") << run.Output;
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Requests("eplc", "block"), ProgramBlocks);
}

}  // namespace
}  // namespace transfer_test
