// The library unloaded, or the process ended, while its worker thread may
// still be inside the PROFIBUS driver (child/UnloadDuringDriverWork.cpp),
// with drivers written in ways that make that hard: one that frees a library
// of its own in DPExit and loads it in DPInit (both need the dynamic
// loader's lock, which an unload holds while it waits for the worker), and
// one that loads slowly. An unload returns within the library's bound on
// waiting for the worker, the process ends on its own, the driver gets
// DPExit before its teardown and is never called after it, and no sanitizer
// finds a fault.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/profibus/ProfibusFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace profibus_test {
namespace {

// The unload waits at most 400 ms for the worker (and, after a slow driver
// load, for the rest of that load); an unload that waits for the driver
// never returns. The margin is wide, for a loaded machine. A run that hangs
// is stopped after RunLimitMs.
constexpr int64_t UnloadLimitMs = 5000;
constexpr int RunLimitMs = 60000;
constexpr int Rounds = 20;
const std::string HelperDriver = PROF_DP_HELPER_DIR;

struct Outcome {
  int status = -1000;
  std::string output;
  std::string report;  // the driver's report: its first line and any late calls
};

Outcome RunUnload(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  wuxtest::TempDir dir("wux_profi_unload_");
  std::vector<std::string> argv{std::string(WUX_TEST_BIN_DIR) + "/profibus_unload"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment{"PROF_DP_REPORT=" + (dir / "report.txt")};
  environment.insert(environment.end(), env.begin(), env.end());
  const std::string outputPath = dir / "output.txt";
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(output, 0);
  Outcome out;
  {
    wuxtest::ChildProcess program(argv, environment, output);
    close(output);
    bool ended = false;
    out.status = wuxtest::WaitAtMost(program, RunLimitMs, ended);
    EXPECT_TRUE(ended) << "the program still ran after " << RunLimitMs << " ms";
  }
  out.output = wuxtest::ReadFile(outputPath);
  out.report = wuxtest::ReadFile(dir / "report.txt");
  return out;
}

// The unload times the program said ("unload <round>: <ms> ms"), in order.
std::vector<int64_t> UnloadTimes(const std::string& output) {
  std::vector<int64_t> times;
  for (const std::string& line : wuxtest::SplitLines(output)) {
    const size_t colon = line.find(": ");
    if (line.rfind("unload ", 0) != 0 || colon == std::string::npos) continue;
    times.push_back(std::stoll(line.substr(colon + 2)));
  }
  return times;
}

int64_t ReportCount(const std::string& report, const std::string& name) {
  const size_t at = report.find(name + " ");
  return at == std::string::npos ? -1 : std::stoll(report.substr(at + name.size() + 1));
}

// The process ended on its own, and the driver was torn down once: after
// its DPExit when it had been started (DPInit), with its communication
// thread stopped, and never called after that.
void ExpectCleanEnd(const Outcome& run) {
  EXPECT_EQ(run.status, 0) << "(-1000 - n: signal n)\n" << run.output;
  EXPECT_FALSE(wuxtest::SanitizerReported(run.output)) << run.output;
  EXPECT_EQ(run.report.rfind("DPExit ", 0), 0u) << "no teardown report: " << run.report;
  EXPECT_NE(run.report.find("CommThreadRunning 0"), std::string::npos) << run.report;
  EXPECT_EQ(run.report.find("called after teardown"), std::string::npos) << run.report;
  if (ReportCount(run.report, "DPInit") > 0) {
    EXPECT_GT(ReportCount(run.report, "DPExit"), 0) << run.report;
  }
}

struct CloseCase {
  const char* name;
  const char* when;  // at-once: unload right after the close; settle: after the worker is idle
  const char* mapped;  // what the program finds after each unload
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class UnloadAfterClose : public ::testing::TestWithParam<CloseCase> {};

// Right after the close, the worker's DPExit (which frees the driver's own
// library) is still to come or under way: the unload must not wait for it
// under the loader's lock. The library then stays loaded until a later call
// finds the worker idle, or the process ends. Once the worker is idle, the
// unload unloads as before.
TEST_P(UnloadAfterClose, ReturnsInTimeRoundAfterRound) {
  const CloseCase& c = GetParam();
  const Outcome run = RunUnload({"close", HelperDriver, std::to_string(Rounds), c.when});
  const std::vector<int64_t> times = UnloadTimes(run.output);
  EXPECT_EQ(times.size(), static_cast<size_t>(Rounds)) << run.output;
  for (size_t i = 0; i < times.size(); ++i) EXPECT_LT(times[i], UnloadLimitMs) << "round " << i;
  if (std::string(c.mapped) == "gone") {
    EXPECT_EQ(run.output.find("mapped\n"), std::string::npos) << run.output;
  }
  ExpectCleanEnd(run);
}

INSTANTIATE_TEST_SUITE_P(Driver, UnloadAfterClose,
                         ::testing::Values(CloseCase{"AtOnce", "at-once", "either"},
                                           CloseCase{"OnceTheWorkerIsIdle", "settle", "gone"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The driver takes 6.5 s to load and then loads a library in DPInit: the
// open gives up after its 6 s, and the program unloads while the worker is
// still loading. The unload waits for the dynamic loader, which loads one
// library at a time, but not for the worker; the program ends right after.
// The worker starts the driver after the load unless the exit came first,
// and the exit closes it.
TEST(UnloadWhileTheDriverLoads, AfterAnOpenThatTimedOut) {
  const Outcome run = RunUnload({"slow-open", HelperDriver, "unload"}, {"PROF_DP_LOAD_DELAY_MS=6500"});
  EXPECT_NE(run.output.find("open gave -1\n"), std::string::npos) << run.output;
  const std::vector<int64_t> times = UnloadTimes(run.output);
  ASSERT_EQ(times.size(), 1u) << run.output;
  EXPECT_LT(times[0], UnloadLimitMs);
  ExpectCleanEnd(run);
}

// The same, with main returning at once after the open gave up, 2 s before
// the load ends: the exit waits for the load and never starts the driver.
TEST(UnloadWhileTheDriverLoads, ExitAfterAnOpenThatTimedOut) {
  const Outcome run = RunUnload({"slow-open", HelperDriver, "return"}, {"PROF_DP_LOAD_DELAY_MS=8000"});
  EXPECT_NE(run.output.find("open gave -1\n"), std::string::npos) << run.output;
  ExpectCleanEnd(run);
  EXPECT_EQ(ReportCount(run.report, "DPInit"), 0) << run.report;
}

// Main returns while a second thread's first open still loads a driver whose
// constructor is slow: the exit waits for that load and closes the driver
// before its teardown; the driver is never started after it.
TEST(UnloadWhileTheDriverLoads, MainReturnsMeanwhile) {
  const Outcome run = RunUnload({"main-returns", kDriverDir}, {"PROF_DP_LOAD_DELAY_MS=1500"});
  EXPECT_NE(run.output.find("main returns\n"), std::string::npos) << run.output;
  ExpectCleanEnd(run);
}

}  // namespace
}  // namespace profibus_test
