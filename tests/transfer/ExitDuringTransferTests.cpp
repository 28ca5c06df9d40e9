// A program whose main returns, or which calls exit, while another of its
// threads is inside a transfer: the process waits for the transfer before
// the communication library goes, so the motor gets the whole transfer (the
// flash save with it) and the process ends as soon as the transfer is done,
// with the program's own exit status; a transfer the thread would start
// after that is refused at once and never reaches the motor. This holds too
// when the program bound the communication library anew before (loaded
// again, or another copy), and a debug dump written after main returned
// lands where it belongs. Each such case runs the program twice against a
// fresh motor: once waiting for one transfer (the reference) and once ending
// while the transfer runs; the motor must see the same.
//
// Loader calls made while the process exits: from an exit handler that
// runs before the loader's own (registered after the binding) they work;
// from one that runs after it, or from a static destructor, they fail at
// once. And the loader's exit handler is registered once, however often a
// program binds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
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
// reply time-out. The read pass before the debug dump lasts as long.
constexpr int ReplyDelayMs = 25;
constexpr int Records = 40;
constexpr int FirstRegister = 20;
// Beyond the reference run's time. Ending under the transfer without waiting
// for it costs 15 s or more (the library's safe-mode loops); the two runs of
// a case may meet a machine loaded differently, so the margin is wide.
constexpr int64_t SlackMs = 10000;
constexpr int RunLimitMs = 60000;
// A program whose call at exit waits for ever is ended after this; one that
// works ends within a few seconds.
constexpr int HangLimitMs = 30000;
// An option value that stands for a copy of the communication library in a
// folder of the run's own: a library distinct from the build's.
const std::string LibraryCopy = "{library copy}";

// When the test lets main end: once the motor has entered safe mode (the
// write pass and the end of the transfer to come), or at the first read of
// the read pass (the debug dump to come).
enum class GoAt { SafeMode, FirstRead };

// One run of the program (child/ExitDuringTransfer.cpp).
struct Spec {
  std::string mode = "join";
  bool flash = false;
  int transfers = 1;
  std::vector<std::string> options = {};
  // QFDebug set; before its thread starts, main transfers a file of another
  // folder itself, so that the loader has written a dump before main ends.
  bool debugDump = false;
  GoAt goAt = GoAt::SafeMode;
  int limitMs = RunLimitMs;
};

// What one run of the program left: its end, what reached the motor, and
// the files in the folders it wrote to.
struct Outcome {
  int status = -1000;
  int64_t ms = 0;
  std::string output;
  std::vector<std::string> trace;  // every request, one line each
  std::map<int, int32_t> registers;
  std::map<uint32_t, int32_t> moduleRegisters;
  bool safeMode = false;
  std::map<std::string, std::vector<uint8_t>> blobs;  // the flash saves among them
  std::set<std::string> setupFolder;                  // the names in the setup file's folder
  std::set<std::string> warmUpFolder;
  std::set<std::string> currentFolder;  // the program's
  std::string dump;                     // tx_buffer.txt beside the setup file
  std::string warmUpDump;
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

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Waits for the program's end; one still running after limitMs is
// interrupted, which its status shows.
int AwaitEnd(wuxtest::ChildProcess& program, int limitMs) {
  bool ended = false;
  const int status = wuxtest::WaitAtMost(program, limitMs, ended);
  EXPECT_TRUE(ended) << "the program still runs after " << limitMs << " ms";
  return status;
}

class ExitRuns : public ::testing::Test {
 protected:
  // Runs the program against a fresh motor. In mode "return" or "exit" with
  // transfers, main gets its go at the moment spec.goAt names.
  Outcome Run(const Spec& spec) {
    Outcome out;
    TempDir dir;
    TestMotor motor(TestMotor::Link::Pty, dir / "COM4");
    wuxsim::FaultKnobs slow;
    slow.ReplyDelayMs = ReplyDelayMs;
    motor.Device.SetFaults(slow);
    for (const char* folder : {"files", "warm-up", "cwd"}) std::filesystem::create_directory(dir / folder);
    std::vector<Record> records;
    for (int i = 0; i < Records; ++i) records.push_back({static_cast<uint64_t>(FirstRegister + i), 100 + i});
    const std::string setup = WriteSetupFile(dir / "files/setup.qvm", File("80", "0", records));
    motor.Start();

    std::vector<std::string> argv{std::string(WUX_TEST_BIN_DIR) + "/exit_during_transfer", spec.mode, setup, "4",
                                  spec.flash ? "1" : "0", std::to_string(spec.transfers)};
    int go = -1;
    if (spec.mode != "join" && spec.transfers > 0) {
      const std::string fifo = dir / "go";
      EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      // Read and write: opening does not wait for the program, and the
      // program's open does not wait for us.
      go = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      EXPECT_GE(go, 0);
      argv.push_back(fifo);
    }
    for (const std::string& option : spec.options) {
      if (option != LibraryCopy) {
        argv.push_back(option);
        continue;
      }
      std::filesystem::create_directory(dir / "lib");
      CopyFile(std::string(WUX_BIN_DIR) + "/Wux_Com_control.so", dir / "lib/Wux_Com_control.so");
      argv.push_back(dir / "lib/Wux_Com_control.so");
    }
    std::vector<std::string> env{"WUX_COM_DIR=" + dir.Path(), "WUX_BROADCAST_ADDR=127.255.255.255"};
    if (spec.debugDump) {
      argv.insert(argv.end(), {"--warm-up", WriteSetupFile(dir / "warm-up/setup.qvm", File("80", "0", {{10, 7}})),
                               "--dump-at-exit"});
      env.push_back("QFDebug=1");
    }
    const int log = open((dir / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(log, 0);

    const auto start = wuxtest::Clock::now();
    wuxtest::ChildProcess program(argv, env, log, dir / "cwd");
    close(log);
    if (go >= 0) {
      const bool reached = wuxtest::WaitFor(
          [&] {
            return motor.Device.With([&](wuxsim::DeviceState& s) {
              for (const auto& r : s.Log) {
                if (spec.goAt == GoAt::SafeMode && r.Kind == "entersafemode") return true;
                if (spec.goAt == GoAt::FirstRead && r.Protocol == "native" && r.Kind == "read" &&
                    r.Register == FirstRegister) {
                  return true;
                }
              }
              return false;
            });
          },
          spec.limitMs);
      EXPECT_TRUE(reached) << "the transfer never got where main should end";
      EXPECT_EQ(write(go, "g", 1), 1);
    }
    out.status = AwaitEnd(program, spec.limitMs);
    out.ms = wuxtest::MsSince(start);
    if (go >= 0) close(go);
    out.output = ReadFile(dir / "output.txt");
    out.setupFolder = Names(dir / "files");
    out.warmUpFolder = Names(dir / "warm-up");
    out.currentFolder = Names(dir / "cwd");
    out.dump = ReadFile(dir / "files/tx_buffer.txt");
    out.warmUpDump = ReadFile(dir / "warm-up/tx_buffer.txt");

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

struct ExitCase {
  const char* name;
  const char* mode;  // of the program: "return" from main or "exit"
  bool flash;
  int transfers;  // the thread's, one after the other; main ends during the first
  std::vector<std::string> options;
  const char* says = "";  // a line both runs print before the transfer
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class SeveralThreadsExit : public ExitRuns, public ::testing::WithParamInterface<ExitCase> {};

// Main ends once the motor is in safe mode, with the whole write pass, the
// flash save or the exit from safe mode still to come. The program's own
// clean-up at exit, which runs after the loader's exit handler and before
// the communication library goes, finds that transfer over and a second one
// refused; it gives the second a second to reach the motor, which it must
// not. A communication library loaded after the loader's exit handler was
// registered (the same one loaded again, or another copy) must live on
// until that transfer is over, as the first one does.
TEST_P(SeveralThreadsExit, MainEndsDuringATransfer) {
  const ExitCase& c = GetParam();
  Spec spec{.mode = "join", .flash = c.flash, .transfers = 1, .options = c.options};
  const Outcome reference = Run(spec);
  // The allocator may still give the freed handle back; then the case
  // cannot be arranged on this run.
  if (std::string(c.says).find("other handle") != std::string::npos &&
      reference.output.find("reloaded, same handle") != std::string::npos) {
    GTEST_SKIP() << "the library came back at the freed handle although its memory was taken";
  }
  ASSERT_EQ(reference.status, 0) << reference.output;
  ASSERT_THAT(reference.output, HasSubstr("transfer result 1"));
  ASSERT_THAT(reference.output, HasSubstr(c.says));
  ASSERT_TRUE(Contains(reference.trace, c.flash ? "command writeflash" : "command exitsafemode"));

  spec.mode = c.mode;
  spec.transfers = c.transfers;
  const Outcome ended = Run(spec);
  if (std::string(c.says).find("other handle") != std::string::npos &&
      ended.output.find("reloaded, same handle") != std::string::npos) {
    GTEST_SKIP() << "the library came back at the freed handle although its memory was taken";
  }
  ASSERT_THAT(ended.output, HasSubstr("transfer running")) << "the transfer was over before main ended";
  EXPECT_THAT(ended.output, HasSubstr(c.says));
  EXPECT_EQ(ended.status, 0) << ended.output;
  // A transfer asked for after the exit began is refused at once: none waits
  // for ever, and none reaches the motor.
  EXPECT_THAT(ended.output, HasSubstr("transfers left at exit: 0"));
  if (c.transfers > 1) {
    EXPECT_THAT(ended.output, HasSubstr("transfer result 1\ntransfer result -2\n"));
  }
  RecordProperty("reference_ms", std::to_string(reference.ms));
  RecordProperty("ended_ms", std::to_string(ended.ms));
  EXPECT_LE(ended.ms, reference.ms + SlackMs) << "the reference run took " << reference.ms << " ms";
  EXPECT_EQ(Difference(ended.trace, reference.trace), "");
  EXPECT_EQ(ended.registers, reference.registers);
  EXPECT_EQ(ended.moduleRegisters, reference.moduleRegisters);
  EXPECT_EQ(ended.safeMode, reference.safeMode);
  EXPECT_EQ(ended.blobs, reference.blobs);
}

INSTANTIATE_TEST_SUITE_P(
    Program, SeveralThreadsExit,
    ::testing::Values(ExitCase{"ReturnWithoutFlash", "return", false, 1, {}},
                      ExitCase{"ReturnWithFlash", "return", true, 1, {}},
                      ExitCase{"ExitWithoutFlash", "exit", false, 1, {}},
                      ExitCase{"ExitWithFlash", "exit", true, 1, {}},
                      ExitCase{"ReturnBeforeASecondTransfer", "return", false, 2, {}},
                      // Unloaded and loaded again: at the same handle, unless the
                      // allocator holds freed memory back (AddressSanitizer does).
                      ExitCase{"ReturnAfterReloadingTheLibrary", "return", true, 1, {"--reload"}, "reloaded, "},
                      // Another library takes the freed handle's memory meanwhile.
                      ExitCase{"ReturnAfterReloadingAtAnotherHandle",
                               "return",
                               true,
                               1,
                               {"--reload", "--occupy", LibraryCopy},
                               "reloaded, other handle"},
                      ExitCase{"ReturnAfterBindingAnotherLibrary", "return", true, 1, {"--rebind", LibraryCopy}}),
    [](const auto& info) { return std::string(info.param.name); });

// Main ends at the first read of the read pass, so that the transfer writes
// its debug dump while the process exits, after the loader's text constants
// would be gone if they were objects with destructors: the dump lies beside
// the setup file under its own name, with what the transfer sent, and
// nothing else appears there or in the program's current folder. The
// program first transfers a file of another folder, so that the dump's name
// has been used before main ends.
using SeveralThreadsExitDebugDump = ExitRuns;

TEST_F(SeveralThreadsExitDebugDump, WrittenBesideTheSetupFileAfterMainReturned) {
  const Outcome run = Run({.mode = "return", .debugDump = true, .goAt = GoAt::FirstRead});
  ASSERT_THAT(run.output, HasSubstr("warm-up result 1\n"));
  ASSERT_THAT(run.output, HasSubstr("dump at exit: absent\n")) << "the dump was written before main ended";
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("transfer result 1\n"));
  std::string expected;
  for (int i = 0; i < Records; ++i) {
    expected += std::to_string(FirstRegister + i) + "=" + std::to_string(100 + i) + "\r\n";
  }
  EXPECT_EQ(run.setupFolder, (std::set<std::string>{"setup.qvm", "tx_buffer.txt"}));
  EXPECT_EQ(run.dump, expected);
  EXPECT_EQ(run.warmUpFolder, (std::set<std::string>{"setup.qvm", "tx_buffer.txt"}));
  EXPECT_EQ(run.warmUpDump, "10=7\r\n");
  EXPECT_EQ(run.currentFolder, std::set<std::string>{});
}

// A loader call from the program while the process exits, with or without a
// transfer running on another thread when main returns. The loader's exit
// handler, registered at its first binding, waits for that transfer and
// then closes the exports: a call from an exit handler registered before
// that binding, or from a static destructor, returns its failure at once
// instead of waiting for ever; one from an exit handler registered after
// the first binding runs before the loader's and works, also when the
// program bound another library since.
struct CallCase {
  const char* name;
  bool transfer;
  std::vector<std::string> options;
  const char* says;
};
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class SeveralThreadsExitCalls : public ExitRuns, public ::testing::WithParamInterface<CallCase> {};

TEST_P(SeveralThreadsExitCalls, LoaderCallWhileExiting) {
  const CallCase& c = GetParam();
  const Outcome run =
      Run({.mode = "return", .transfers = c.transfer ? 1 : 0, .options = c.options, .limitMs = HangLimitMs});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(std::string(c.says) + "\n"));
  if (c.transfer) {
    EXPECT_THAT(run.output, HasSubstr("transfer running\n"));
    EXPECT_THAT(run.output, HasSubstr("transfer result 1\n"));
    EXPECT_TRUE(Contains(run.trace, "command exitsafemode"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, SeveralThreadsExitCalls,
    ::testing::Values(
        CallCase{"HandlerBeforeBinding", false, {"--call-before"}, "configure at exit, registered before binding: -2"},
        CallCase{"HandlerBeforeBindingDuringATransfer",
                 true,
                 {"--call-before"},
                 "configure at exit, registered before binding: -2"},
        CallCase{"StaticDestructor", false, {"--call-in-destructor"}, "configure in a static destructor: -2"},
        CallCase{"StaticDestructorDuringATransfer",
                 true,
                 {"--call-in-destructor"},
                 "configure in a static destructor: -2"},
        CallCase{"HandlerAfterBinding", false, {"--call-after"}, "configure at exit, registered after binding: 1"},
        CallCase{"HandlerAfterBindingDuringATransfer",
                 true,
                 {"--call-after"},
                 "configure at exit, registered after binding: 1"},
        CallCase{"HandlerAfterBindingAnotherLibrarySince",
                 false,
                 {"--call-after", "--rebind", LibraryCopy},
                 "configure at exit, registered after binding: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that binds 10000 times, the same library or two copies in turn:
// the loader registers its exit handler once, so the heap does not grow by
// an exit-handler entry per binding (about 32 bytes each; 10000 would take
// over 300 KiB), and an exit handler registered after the first binding
// still runs before the loader's.
constexpr int Bindings = 10000;
constexpr long long HeapGrowthLimit = 32 * 1024;

struct BindCase {
  const char* name;
  bool twoLibraries;
};
void PrintTo(const BindCase& c, std::ostream* out) { *out << c.name; }

class BindingAgainAndAgain : public ExitRuns, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindingAgainAndAgain, RegistersOneExitHandler) {
  std::vector<std::string> options{"--call-before", "--call-after", "--bind-again", std::to_string(Bindings)};
  if (GetParam().twoLibraries) options.insert(options.end(), {"--rebind", LibraryCopy});
  const Outcome run = Run({.mode = "return", .transfers = 0, .options = options, .limitMs = HangLimitMs});
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  EXPECT_THAT(output, HasSubstr("configure at exit, registered after binding: 1\n"));
  EXPECT_THAT(output, HasSubstr("configure at exit, registered before binding: -2\n"));
  const std::string growth = "heap growth: ";
  const size_t at = output.find(growth);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_LT(std::stoll(output.substr(at + growth.size())), HeapGrowthLimit) << output;
}

INSTANTIATE_TEST_SUITE_P(Program, BindingAgainAndAgain,
                         ::testing::Values(BindCase{"SameLibrary", false}, BindCase{"TwoLibrariesInTurn", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
