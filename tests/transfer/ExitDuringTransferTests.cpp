// A program whose main returns, or which calls exit, while another of its
// threads is inside a transfer: the process waits for the transfer before
// the communication library goes, so the motor gets the whole transfer (the
// flash save with it) and the process ends as soon as the transfer is done,
// with the program's own exit status; a transfer the thread would start
// after that is refused at once and never reaches the motor. Each case runs the program twice against a fresh
// motor: once waiting for one transfer (the reference) and once ending while
// the transfer runs; the motor must see the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/DeviceState.h"
#include "tests/support/Timing.h"
#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

using ::testing::HasSubstr;

// Every reply leaves the motor this late, so that the write pass after safe
// mode lasts long enough (Records x ReplyDelayMs, 1 s) for the program to end
// in the middle of it, and to outlast the program's clean-up at exit when
// nothing waited for the transfer before; far below the library's 200 ms
// reply time-out.
constexpr int ReplyDelayMs = 25;
constexpr int Records = 40;
// Beyond the reference run's time. Ending under the transfer without waiting
// for it costs 15 s or more (the library's safe-mode loops).
constexpr int64_t SlackMs = 5000;
constexpr int RunLimitMs = 60000;

struct ExitCase {
  const char* name;
  const char* mode;  // of the program: "return" from main or "exit"
  bool flash;
  int transfers;  // the thread's, one after the other; main ends during the first
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

// What one run of the program left: its end, and what reached the motor.
struct Outcome {
  int status = -1000;
  int64_t ms = 0;
  std::string output;
  std::vector<std::string> trace;  // every request, one line each
  std::map<int, int32_t> registers;
  std::map<uint32_t, int32_t> moduleRegisters;
  bool safeMode = false;
  std::map<std::string, std::vector<uint8_t>> blobs;  // the flash saves among them
};

std::string Line(const wuxsim::RequestRecord& r) {
  std::ostringstream line;
  line << r.Protocol << ' ' << r.Kind << " @" << r.Address;
  if (r.Protocol == "native" || r.Protocol == "module") line << ' ' << r.Register;
  if (r.Width > 0) line << " = " << r.Value;
  return line.str();
}

// The first request where one trace leaves the other; "" when they agree.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
    const std::string at = "request " + std::to_string(i) + " of " + std::to_string(want.size()) + ": ";
    if (i >= got.size()) return at + "missing, " + want[i] + " and " + std::to_string(want.size() - i - 1) + " more";
    if (i >= want.size()) return at + "extra, " + got[i] + " and " + std::to_string(got.size() - i - 1) + " more";
    if (got[i] != want[i]) return at + got[i] + " instead of " + want[i];
  }
  return "";
}

bool Contains(const std::vector<std::string>& trace, const std::string& prefix) {
  for (const std::string& line : trace) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class SeveralThreadsExit : public ::testing::TestWithParam<ExitCase> {
 protected:
  // Runs the program in mode "join", "return" or "exit" against a fresh
  // motor. The last two get their go once the motor has entered safe mode.
  Outcome Run(const std::string& mode, bool flash, int transfers) {
    Outcome out;
    TempDir dir;
    TestMotor motor(TestMotor::Link::Pty, dir / "COM4");
    wuxsim::FaultKnobs slow;
    slow.ReplyDelayMs = ReplyDelayMs;
    motor.Device.SetFaults(slow);
    std::vector<Record> records;
    for (int i = 0; i < Records; ++i) records.push_back({static_cast<uint64_t>(20 + i), 100 + i});
    const std::string setup = WriteSetupFile(dir / "setup.qvm", File("80", "0", records));
    motor.Start();

    std::vector<std::string> argv{std::string(WUX_TEST_BIN_DIR) + "/exit_during_transfer", mode, setup, "4",
                                  flash ? "1" : "0", std::to_string(transfers)};
    int go = -1;
    if (mode != "join") {
      const std::string fifo = dir / "go";
      EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      // Read and write: opening does not wait for the program, and the
      // program's open does not wait for us.
      go = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      EXPECT_GE(go, 0);
      argv.push_back(fifo);
    }
    const int log = open((dir / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(log, 0);

    const auto start = wuxtest::Clock::now();
    wuxtest::ChildProcess program(argv, {"WUX_COM_DIR=" + dir.Path(), "WUX_BROADCAST_ADDR=127.255.255.255"}, log);
    close(log);
    if (go >= 0) {
      const bool entered = wuxtest::WaitFor(
          [&] {
            return motor.Device.With([](wuxsim::DeviceState& s) {
              for (const auto& r : s.Log) {
                if (r.Kind == "entersafemode") return true;
              }
              return false;
            });
          },
          RunLimitMs);
      EXPECT_TRUE(entered) << "the transfer never entered safe mode";
      EXPECT_EQ(write(go, "g", 1), 1);
    }
    const bool ended = wuxtest::WaitFor([&] { return !program.Running(); }, RunLimitMs);
    EXPECT_TRUE(ended) << "the program still runs after " << RunLimitMs << " ms";
    if (!ended) program.Interrupt();
    out.status = program.Wait();
    out.ms = wuxtest::MsSince(start);
    if (go >= 0) close(go);
    out.output = ReadFile(dir / "output.txt");

    motor.Device.Stop();
    motor.Device.With([&](wuxsim::DeviceState& s) {
      for (const auto& r : s.Log) out.trace.push_back(Line(r));
      out.registers = s.Registers;
      out.moduleRegisters = s.ModuleRegisters;
      out.safeMode = s.SafeMode;
      out.blobs = s.Blobs;
      return 0;
    });
    return out;
  }
};

// Main ends once the motor is in safe mode, with the whole write pass, the
// flash save or the exit from safe mode still to come. The program's own
// clean-up at exit, which runs after the loader's exit handler and before
// the communication library goes, finds that transfer over and a second one
// refused; it gives the second a second to reach the motor, which it must
// not.
TEST_P(SeveralThreadsExit, MainEndsDuringATransfer) {
  const ExitCase& c = GetParam();
  const Outcome reference = Run("join", c.flash, 1);
  ASSERT_EQ(reference.status, 0) << reference.output;
  ASSERT_THAT(reference.output, HasSubstr("transfer result 1"));
  ASSERT_TRUE(Contains(reference.trace, c.flash ? "command writeflash" : "command exitsafemode"));

  const Outcome ended = Run(c.mode, c.flash, c.transfers);
  ASSERT_THAT(ended.output, HasSubstr("transfer running")) << "the transfer was over before main ended";
  EXPECT_EQ(ended.status, 0) << ended.output;
  // A transfer asked for after the exit began is refused at once: none waits
  // for ever, and none reaches the motor.
  EXPECT_THAT(ended.output, HasSubstr("transfers left at exit: 0"));
  if (c.transfers > 1) {
    EXPECT_THAT(ended.output, HasSubstr("transfer result 1\ntransfer result -2\n"));
  }
  EXPECT_LE(ended.ms, reference.ms + SlackMs) << "the reference run took " << reference.ms << " ms";
  EXPECT_EQ(Difference(ended.trace, reference.trace), "");
  EXPECT_EQ(ended.registers, reference.registers);
  EXPECT_EQ(ended.moduleRegisters, reference.moduleRegisters);
  EXPECT_EQ(ended.safeMode, reference.safeMode);
  EXPECT_EQ(ended.blobs, reference.blobs);
}

INSTANTIATE_TEST_SUITE_P(Program, SeveralThreadsExit,
                         ::testing::Values(ExitCase{"ReturnWithoutFlash", "return", false, 1},
                                           ExitCase{"ReturnWithFlash", "return", true, 1},
                                           ExitCase{"ExitWithoutFlash", "exit", false, 1},
                                           ExitCase{"ExitWithFlash", "exit", true, 1},
                                           ExitCase{"ReturnBeforeASecondTransfer", "return", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
