// The console program's lines reach a pipe or a file while it still waits,
// so that a log shows where a long wait stands and an interrupted run keeps
// what it printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "tests/support/Timing.h"
#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

// Where the program's output goes: what the test holds, what it reads so far.
class Destination {
 public:
  virtual ~Destination() = default;
  virtual int WriteEnd() = 0;
  // Call after the program has started with WriteEnd.
  virtual void ProgramStarted() {}
  // Everything that has arrived by now.
  virtual std::string Arrived() = 0;
};

class LogPipe : public Destination {
 public:
  LogPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~LogPipe() override {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int WriteEnd() override { return fds_[1]; }
  void ProgramStarted() override {
    close(fds_[1]);  // the program holds the only write end now
    fds_[1] = -1;
  }
  std::string Arrived() override {
    pollfd p{fds_[0], POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
      const ssize_t n = read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::string text_;
};

class LogFile : public Destination {
 public:
  explicit LogFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot create " + path);
  }
  ~LogFile() override { close(fd_); }
  int WriteEnd() override { return fd_; }
  std::string Arrived() override { return ReadFile(path_); }

 private:
  std::string path_;
  int fd_;
};

struct OutputCase {
  const char* name;
  bool toFile;  // else a pipe
  // How the motor keeps the program waiting.
  std::function<void(TestMotor&)> stall;
  std::vector<std::string> lines;  // what must arrive while it waits
  bool inTransfer;                 // it waits inside the transfer
};
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> BannerAnd(const std::string& line) {
  std::vector<std::string> lines = Banner;
  lines.push_back(line);
  return lines;
}

class CliOutput : public ProgramFolder, public ::testing::WithParamInterface<OutputCase> {};

// Each case keeps the program waiting far longer than the lines may take to
// arrive: the 51 link polls of a motor that never answers last about two
// minutes, safe mode is awaited for 20 s. Without a flush after each line
// nothing would arrive before the program ends.
TEST_P(CliOutput, EachLineArrivesWhileTheProgramStillWaits) {
  const OutputCase& c = GetParam();
  TestMotor motor(TestMotor::Link::Pty, dir / "com/COM4");
  c.stall(motor);
  motor.Start();

  std::unique_ptr<Destination> out;
  if (c.toFile) {
    out = std::make_unique<LogFile>(dir / "log.txt");
  } else {
    out = std::make_unique<LogPipe>();
  }
  // Stopped with SIGTERM at the end, as an impatient user would.
  wuxtest::ChildProcess program({dir / "QvmFileLoader", "setup.qvm", "4"}, {ComDir()}, out->WriteEnd());
  out->ProgramStarted();

  wuxtest::WaitFor([&] { return wuxtest::SplitLines(out->Arrived()).size() >= c.lines.size(); }, 15000);
  EXPECT_TRUE(program.Running()) << "the program ended before the test could see it wait";
  EXPECT_EQ(wuxtest::SplitLines(out->Arrived()), c.lines);

  // Interrupted now (SIGTERM), the log keeps what was printed, and inside
  // the transfer the line that says the transfer was interrupted.
  program.Interrupt();
  std::vector<std::string> kept = c.lines;
  if (c.inTransfer) {
    kept.push_back(
        "Transfer interrupted by signal 15: the motor may be left in safe mode with part of its setup written; "
        "run the transfer again to complete it.");
  }
  EXPECT_EQ(wuxtest::SplitLines(out->Arrived()), kept);
}

INSTANTIATE_TEST_SUITE_P(
    Log, CliOutput,
    ::testing::Values(
        OutputCase{"BannerIntoAPipeBeforeTheLinkPollEnds", false,
                   [](TestMotor& m) { m.Device.SetFaults({.Silent = true}); }, Banner, false},
        OutputCase{"TransferLineIntoAFileWhileSafeModeIsAwaited", true,
                   [](TestMotor& m) { m.Faults->Refused = {0x54}; },
                   BannerAnd("Transfering file... Please wait "), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
