// A program that ends with a PROFIBUS connection open (child/
// ExitWithProfiConnection.cpp): the driver, loaded by the worker thread
// after the communication library, registered its own teardown later, so it
// would be torn down first at exit. The library closes it before that
// (DPExit, which stops the driver's communication thread), after the calls
// in flight and with the worker thread stopped; the process ends on its own
// with status 0, and no sanitizer finds a use of the driver's freed state.
// The stand-in driver reports, when its teardown runs, how often it was
// closed and whether its communication thread still ran; a data call that
// the program makes at exit after that close is refused at once (-2).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/profibus/ProfibusFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace profibus_test {
namespace {

namespace fs = std::filesystem;

// A waiting read takes up to 10 s at exit; the rest is far shorter.
constexpr int RunLimitMs = 30000;
constexpr const char* Closed = "DPExit 1 CommThreadRunning 0";
const std::string kStateInInitDir = PROF_DP_STATE_IN_INIT_DIR;

struct ExitCase {
  const char* name;
  const char* program;  // profibus_exit_dlopen or profibus_exit_linked
  const char* mode;     // idle, reading, waiting
  const char* ending;   // return, exit
  int drivers;          // folders opened one after the other, each its own copy of the driver
  // The driver's build: its state built when it loads, or by its first
  // DPInit (then its teardown is registered only there).
  const std::string* driver = &kDriverDir;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }


class ProgramEndsConnected : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProgramEndsConnected, ClosesTheDriverBeforeItsTeardown) {
  const ExitCase& c = GetParam();
  wuxtest::TempDir dir("wux_profi_exit_");
  std::vector<std::string> argv{std::string(WUX_TEST_BIN_DIR) + "/" + c.program, c.mode, c.ending, dir.Path()};
  if (c.drivers == 1) {
    argv.push_back(*c.driver);
  } else {
    for (int i = 0; i < c.drivers; ++i) {
      const std::string folder = dir / ("driver" + std::to_string(i));
      fs::create_directories(folder);
      fs::copy_file(*c.driver + "/prof_dp.so", folder + "/prof_dp.so");
      argv.push_back(folder);
    }
  }
  const std::string outputPath = dir / "output.txt";
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);

  const auto start = wuxtest::Clock::now();
  wuxtest::ChildProcess program(argv, {}, output);
  close(output);
  bool ended = false;
  const int status = wuxtest::WaitAtMost(program, RunLimitMs, ended);
  RecordProperty("child_ms", std::to_string(MsSince(start)));
  const std::string text = wuxtest::ReadFile(outputPath);

  EXPECT_TRUE(ended) << "the program still ran after " << RunLimitMs << " ms";
  EXPECT_EQ(status, 0) << "(-1000 - n: signal n)\n" << text;
  EXPECT_FALSE(wuxtest::SanitizerReported(text)) << text;
  // The connection was left idle: a data call made later in the exit is
  // refused at once.
  EXPECT_NE(text.find("read at exit: -2\n"), std::string::npos) << text;
  for (int i = 0; i < c.drivers; ++i) {
    SCOPED_TRACE("driver " + std::to_string(i));
    const std::string report = dir / ("report" + std::to_string(i) + ".txt");
    EXPECT_EQ(UnloadReportLine(report), Closed);
    EXPECT_EQ(wuxtest::ReadFile(report).find("called after teardown"), std::string::npos) << wuxtest::ReadFile(report);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramEndsConnected,
    ::testing::Values(ExitCase{"DlopenIdleReturn", "profibus_exit_dlopen", "idle", "return", 1},
                      ExitCase{"DlopenIdleExit", "profibus_exit_dlopen", "idle", "exit", 1},
                      ExitCase{"DlopenReadingReturn", "profibus_exit_dlopen", "reading", "return", 1},
                      ExitCase{"DlopenReadingExit", "profibus_exit_dlopen", "reading", "exit", 1},
                      ExitCase{"DlopenWaitingReturn", "profibus_exit_dlopen", "waiting", "return", 1},
                      ExitCase{"LinkedIdleReturn", "profibus_exit_linked", "idle", "return", 1},
                      ExitCase{"LinkedIdleExit", "profibus_exit_linked", "idle", "exit", 1},
                      ExitCase{"LinkedReadingReturn", "profibus_exit_linked", "reading", "return", 1},
                      ExitCase{"LinkedReadingExit", "profibus_exit_linked", "reading", "exit", 1},
                      ExitCase{"LinkedWaitingReturn", "profibus_exit_linked", "waiting", "return", 1},
                      // The first folder's driver was closed when the second
                      // one's opened; each is torn down at exit.
                      ExitCase{"DlopenTwoFoldersReturn", "profibus_exit_dlopen", "idle", "return", 2},
                      ExitCase{"LinkedTwoFoldersReading", "profibus_exit_linked", "reading", "return", 2},
                      // A driver whose first DPInit builds its state (a C++
                      // singleton) registers its teardown only then.
                      ExitCase{"StateInInitIdleReturn", "profibus_exit_dlopen", "idle", "return", 1, &kStateInInitDir},
                      ExitCase{"StateInInitReadingReturn", "profibus_exit_dlopen", "reading", "return", 1,
                               &kStateInInitDir},
                      ExitCase{"StateInInitReadingExit", "profibus_exit_linked", "reading", "exit", 1,
                               &kStateInInitDir},
                      ExitCase{"StateInInitTwoFolders", "profibus_exit_dlopen", "idle", "return", 2,
                               &kStateInInitDir}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace profibus_test
