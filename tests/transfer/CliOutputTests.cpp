// The console program's lines reach a pipe or a file while it still waits,
// so that a log shows where a long wait stands and an interrupted run keeps
// what it printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

extern char** environ;

namespace transfer_test {
namespace {

using Clock = std::chrono::steady_clock;

// The program started with standard output and error on `outFd`; stopped
// with SIGTERM when the object goes, as an impatient user would.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, int outFd) {
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
  }
  ~RunningProgram() { Interrupt(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void Interrupt() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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
};
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> Banner = {
    "------------------------------",
    "WUX QvmFileLoader Wrapper V2.00.008",
    "------------------------------",
    "Dll versions: V1.03.023, COM_DLL: V1.05.049",
};

std::vector<std::string> BannerAnd(const std::string& line) {
  std::vector<std::string> lines = Banner;
  lines.push_back(line);
  return lines;
}

class CliOutput : public ::testing::TestWithParam<OutputCase> {
 protected:
  void SetUp() override {
    InstallProgram(dir.Path());
    std::filesystem::create_directory(dir / "com");
    SetupFile file;
    file.Records = {{20, 5, 0, 31, 0xFFFFFFFF}};
    WriteSetupFile(dir / "setup.qvm", file);
  }
  TempDir dir;
};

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
  RunningProgram program(dir / "QvmFileLoader", {"setup.qvm", "4"}, {"WUX_COM_DIR=" + (dir / "com")},
                         out->WriteEnd());
  out->ProgramStarted();

  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (SplitLines(out->Arrived()).size() < c.lines.size() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(program.Running()) << "the program ended before the test could see it wait";
  EXPECT_EQ(SplitLines(out->Arrived()), c.lines);

  // Interrupted now, the log keeps what was printed and nothing else.
  program.Interrupt();
  EXPECT_EQ(SplitLines(out->Arrived()), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Log, CliOutput,
    ::testing::Values(
        OutputCase{"BannerIntoAPipeBeforeTheLinkPollEnds", false,
                   [](TestMotor& m) { m.Device.SetFaults({.Silent = true}); }, Banner},
        OutputCase{"TransferLineIntoAFileWhileSafeModeIsAwaited", true,
                   [](TestMotor& m) { m.Faults->Refused = {0x54}; },
                   BannerAnd("Transfering file... Please wait ")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
