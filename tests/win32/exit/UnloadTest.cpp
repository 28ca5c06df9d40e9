// FreeLibrary of Wux_Com_control.dll on Windows, in a child program each
// (a hang ends at the run's limit and fails): idle, with a PROFIBUS
// connection open, right after CloseProfiConnection round after round, and
// after an open that gave up on a driver that loads slowly. The unload runs
// in the library's DllMain under the loader lock: it may wait for nothing
// that needs that lock (the worker thread's end, a driver that loads or
// frees a library), and waits at most 400 ms for the worker.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/exit/ExitChildRun.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/TempDir.h"

namespace exit_win {
namespace {

// Far beyond the 400 ms the unload may wait for the worker, for a loaded
// machine; an unload that waits for the loader lock it holds never returns.
constexpr int64_t FreeLimitMs = 5000;
constexpr int Rounds = 20;
constexpr const char* Closed = "DPExit 1 CommThreadRunning 0";

void ExpectEndedNormally(const ChildRun& run) {
  EXPECT_FALSE(run.TimedOut) << "still running after " << RunLimitMs << " ms:\n" << run.Output;
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
}

void ExpectFreedInTime(const ChildRun& run, size_t count) {
  const std::vector<int64_t> times = run.Times("free: ");
  ASSERT_EQ(times.size(), count) << run.Output;
  for (size_t i = 0; i < times.size(); ++i) EXPECT_LT(times[i], FreeLimitMs) << "FreeLibrary " << i;
}

// The idle library goes. Its worker thread, created in the library's
// attach, begins only once the loader lock is free: the child holds the
// lock over the load and the unload, so that the unload finds the thread
// not begun, gives it the worker's 400 ms and ends it unstarted (right after
// a load it often has not begun either). Once the worker runs, the unload
// waits until it has left the library's code, not for its end (which needs
// the loader lock).
struct IdleCase {
  const char* name;
  const wchar_t* wait;  // between the load and the unload: ms, or "locked"
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class UnloadIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(UnloadIdle, LibraryGoes) {
  const ChildRun run = RunChild({L"free-idle", GetParam().wait});
  ExpectEndedNormally(run);
  ExpectFreedInTime(run, 1);
  EXPECT_TRUE(run.Says("library gone")) << run.Output;
  if (!run.Times("free: ").empty()) RecordProperty("free_ms", std::to_string(run.Times("free: ")[0]));
}

INSTANTIATE_TEST_SUITE_P(Worker, UnloadIdle,
                         ::testing::Values(IdleCase{"BeforeTheWorkerBegins", L"locked"},
                                           IdleCase{"OnceTheWorkerRuns", L"300"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unloaded with the connection open: the worker stops, the driver gets
// DPExit (its communication thread stops) and is freed, every driver loaded
// from another folder before as well; the library goes.
struct ConnectedCase {
  const char* name;
  const char* build;  // the driver's build the copies are made of
  int folders;
};
void PrintTo(const ConnectedCase& c, std::ostream* os) { *os << c.name; }

class UnloadConnected : public ::testing::TestWithParam<ConnectedCase> {};

TEST_P(UnloadConnected, ClosesAndFreesEveryDriver) {
  const ConnectedCase& c = GetParam();
  wuxwin::TempDir dir;
  std::vector<std::wstring> args{L"free-connected", dir.Path()};
  for (int i = 0; i < c.folders; ++i) {
    const std::wstring folder = dir / (L"driver" + std::to_wstring(i));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((wuxwin::WindowsPath(c.build) + L"\\prof_dp.dll").c_str(),
                          (folder + L"\\prof_dp.dll").c_str(), TRUE));
    args.push_back(folder);
  }
  const ChildRun run = RunChild(args);
  ExpectEndedNormally(run);
  ExpectFreedInTime(run, 1);
  EXPECT_TRUE(run.Says("library gone")) << run.Output;
  for (int i = 0; i < c.folders; ++i) {
    SCOPED_TRACE("driver " + std::to_string(i));
    EXPECT_TRUE(run.Says("driver " + std::to_string(i) + " gone")) << run.Output;
    const std::string report = ReadText(dir / (L"report" + std::to_wstring(i) + L".txt"));
    EXPECT_EQ(FirstLine(report), Closed) << "(empty: never torn down)";
    EXPECT_EQ(report.find(AtProcessEnd), std::string::npos) << report;
    EXPECT_EQ(report.find("called after teardown"), std::string::npos) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, UnloadConnected,
                         ::testing::Values(ConnectedCase{"OneDriver", PROF_DP_DIR, 1},
                                           // The first folder's driver was closed when the
                                           // second one's opened.
                                           ConnectedCase{"TwoFolders", PROF_DP_DIR, 2},
                                           // Its state and teardown come with the first DPInit.
                                           ConnectedCase{"StateBuiltInDPInit", PROF_DP_STATE_IN_INIT_DIR, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Right after the close the worker's DPExit, in which this driver frees a
// library of its own (the loader lock), is still to come or under way. The
// unload must not wait for it under the lock: the library then only drops
// the caller's reference and stays loaded until a later call finds the
// worker idle, or the process ends. Once the worker is idle, the unload
// unloads.
struct CloseCase {
  const char* name;
  const wchar_t* when;  // at-once, or settle: after a data call found the worker idle
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class UnloadAfterClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(UnloadAfterClose, ReturnsInTimeRoundAfterRound) {
  const CloseCase& c = GetParam();
  wuxwin::TempDir dir;
  const std::wstring report = dir / L"report.txt";
  const ChildRun run = RunChild({L"free-after-close", wuxwin::WindowsPath(PROF_DP_HELPER_DIR), std::to_wstring(Rounds), c.when},
                                {L"PROF_DP_REPORT=" + report});
  ExpectEndedNormally(run);
  ExpectFreedInTime(run, Rounds);
  const std::string text = ReadText(report);
  EXPECT_EQ(text.rfind("DPExit ", 0), 0u) << "never torn down: " << text;
  EXPECT_EQ(text.find("called after teardown"), std::string::npos) << text;
  int stayed = 0;
  for (const std::string& line : run.Lines()) stayed += line == "library loaded";
  RecordProperty("unloads_that_left_the_library_loaded", std::to_string(stayed));
  if (std::wstring(c.when) == L"settle") {
    EXPECT_EQ(stayed, 0) << run.Output;
    // The last round's driver was closed and freed with the library.
    EXPECT_EQ(FirstLine(text), Closed);
    EXPECT_EQ(text.find(AtProcessEnd), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, UnloadAfterClose,
                         ::testing::Values(CloseCase{"AtOnce", L"at-once"}, CloseCase{"OnceTheWorkerIsIdle", L"settle"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The slow-open child with its report. Once in a while under a loaded Wine
// the report is missing altogether: the child's end was cut short before the
// driver's detach ran, or its worker had not yet begun to load the driver
// when main let go. That run is repeated once, and said so; a report missing
// twice fails.
struct SlowOpenRun {
  ChildRun run;
  std::string report;
};

SlowOpenRun RunSlowOpen(const wchar_t* ending, const wchar_t* loadDelayMs) {
  SlowOpenRun result;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    wuxwin::TempDir dir;
    const std::wstring report = dir / L"report.txt";
    result.run = RunChild({L"slow-open", wuxwin::WindowsPath(PROF_DP_HELPER_DIR), ending},
                          {L"PROF_DP_REPORT=" + report, std::wstring(L"PROF_DP_LOAD_DELAY_MS=") + loadDelayMs});
    result.report = ReadText(report);
    if (!result.report.empty() || result.run.TimedOut) break;
    if (attempt == 1) {
      std::printf("no driver report after this run, repeated once:\n%s\n", result.run.Output.c_str());
      ::testing::Test::RecordProperty("repeated_without_report", result.run.Output);
    }
  }
  return result;
}

// The driver was torn down when the process ended, without DPExit, and
// never called after that.
void ExpectTornDownAtProcessEndOnly(const SlowOpenRun& slow) {
  EXPECT_EQ(slow.report.rfind("DPExit 0 ", 0), 0u) << slow.report << "\nchild:\n" << slow.run.Output;
  EXPECT_NE(slow.report.find(AtProcessEnd), std::string::npos) << slow.report;
  EXPECT_EQ(slow.report.find("called after teardown"), std::string::npos) << slow.report;
}

// The driver takes 6.5 s to load (its constructor runs in its DllMain,
// under the loader lock) and loads a library in DPInit; the open gives up
// after its 6 s, and the program unloads while the worker still loads it.
// FreeLibrary waits for the loader lock, so for the rest of the load, then
// only drops the caller's reference; the process ends after that with the
// driver as the worker left it: on Windows it gets no DPExit at the end.
TEST(UnloadWhileTheDriverLoads, AfterAnOpenThatTimedOut) {
  const SlowOpenRun slow = RunSlowOpen(L"free", L"6500");
  const ChildRun& run = slow.run;
  ExpectEndedNormally(run);
  EXPECT_TRUE(run.Says("open gave -1")) << run.Output;
  ExpectFreedInTime(run, 1);
  ExpectTornDownAtProcessEndOnly(slow);
  if (!run.Times("free: ").empty()) RecordProperty("free_ms", std::to_string(run.Times("free: ")[0]));
}

// Main returns at once after the open gave up, 2 s before the load ends:
// the process's end waits for the loader lock, so for the load, and the
// driver is torn down at the end without DPExit.
TEST(UnloadWhileTheDriverLoads, ExitAfterAnOpenThatTimedOut) {
  const SlowOpenRun slow = RunSlowOpen(L"return", L"8000");
  const ChildRun& run = slow.run;
  ExpectEndedNormally(run);
  EXPECT_TRUE(run.Says("open gave -1")) << run.Output;
  ExpectTornDownAtProcessEndOnly(slow);
  RecordProperty("process_end_ms", std::to_string(run.ProcessEndMs()));
  RecordProperty("report", slow.report);
}

}  // namespace
}  // namespace exit_win
