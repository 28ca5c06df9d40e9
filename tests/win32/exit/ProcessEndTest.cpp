// The process ends (main returns, or ExitProcess) with the libraries loaded
// and in use, each in a child program with a time limit. On Windows the
// system kills the process's other threads first, wherever they are (inside
// a call, holding a turn lock, inside the driver), then detaches the DLLs
// under the loader lock, the one loaded last first: the libraries' detach
// must then wait for nothing and call nothing. So the process ends at once
// with main's status; a transfer on another thread is cut where it stands
// (unlike Linux, where the exit waits for it); a PROFIBUS driver, detached
// before the communication library, gets no DPExit.
//
// How long the end takes is measured inside the child, from main's last
// step to the detach of a DLL the program imports (so detached after all
// the others): a detach that waits for the worker's 400 ms, or for a thread
// that is gone, shows there.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/qvmgen/QvmWriter.h"
#include "tests/win32/exit/ExitChildRun.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/support/TempDir.h"
#include "tests/win32/support/Text.h"

namespace exit_win {
namespace {

// The status main ends with: neither 0 nor one of the child's own.
constexpr DWORD MainStatus = 42;
// An end that waits for nothing takes a few milliseconds; the limit leaves
// room for a loaded machine and stays below the 400 ms that the unload
// gives the worker.
constexpr int64_t ProcessEndLimitMs = 300;

struct Ending {
  const char* name;
  const wchar_t* how;  // return: main returns the status; exitprocess: ExitProcess(status)
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
const Ending Endings[] = {{"MainReturns", L"return"}, {"ExitProcess", L"exitprocess"}};

void ExpectPromptEnd(const ChildRun& run) {
  ASSERT_FALSE(run.TimedOut) << "still running after " << RunLimitMs << " ms:\n" << run.Output;
  EXPECT_EQ(run.ExitCode, MainStatus) << run.Output;
  EXPECT_TRUE(run.Says("ending")) << run.Output;
  const int64_t ms = run.ProcessEndMs();
  EXPECT_GE(ms, 0) << "the last DLL's detach never ran:\n" << run.Output;
  EXPECT_LT(ms, ProcessEndLimitMs) << run.Output;
  ::testing::Test::RecordProperty("process_end_ms", std::to_string(ms));
}

std::vector<std::wstring> EndArgs(const Ending& e, std::vector<std::wstring> what) {
  std::vector<std::wstring> args{L"end", e.how, std::to_wstring(MainStatus)};
  args.insert(args.end(), what.begin(), what.end());
  return args;
}

// A named event of the test's own that the child waits for.
class GoSignal {
 public:
  GoSignal() {
    static int count = 0;
    name_ = L"wux_exit_go_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(count++);
    event_ = CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
  }
  ~GoSignal() { CloseHandle(event_); }
  GoSignal(const GoSignal&) = delete;
  GoSignal& operator=(const GoSignal&) = delete;
  const std::wstring& Name() const { return name_; }
  void Set() { SetEvent(event_); }

 private:
  std::wstring name_;
  HANDLE event_ = nullptr;
};

class ProcessEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(ProcessEnd, WhileTheLibraryIsIdle) {
  ExpectPromptEnd(RunChild(EndArgs(GetParam(), {L"idle"})));
}

// The driver was loaded by the worker after the library, so Windows
// detaches it first; the library's own detach comes later and does nothing
// at the process's end. The driver's teardown runs without DPExit, its
// communication thread killed with the others, and nothing calls it after.
struct ConnectedCase {
  Ending ending;
  const char* build;
};
void PrintTo(const ConnectedCase& c, std::ostream* os) { *os << c.ending.name; }

class ProcessEndConnected : public ::testing::TestWithParam<ConnectedCase> {};

TEST_P(ProcessEndConnected, DriverIsTornDownWithoutDPExit) {
  const ConnectedCase& c = GetParam();
  wuxwin::TempDir dir;
  const std::wstring report = dir / L"report.txt";
  const ChildRun run = RunChild(EndArgs(c.ending, {L"connected", wuxwin::WindowsPath(c.build)}),
                                {L"PROF_DP_REPORT=" + report});
  EXPECT_TRUE(run.Says("open gave 14")) << run.Output;
  ExpectPromptEnd(run);
  const std::string text = ReadText(report);
  EXPECT_EQ(FirstLine(text), "DPExit 0 CommThreadRunning 1") << text;
  EXPECT_NE(text.find(AtProcessEnd), std::string::npos) << text;
  EXPECT_EQ(text.find("called after teardown"), std::string::npos) << text;
}

std::vector<ConnectedCase> ConnectedCases() {
  std::vector<ConnectedCase> cases;
  for (const Ending& e : Endings) {
    cases.push_back({e, PROF_DP_DIR});
    cases.push_back({e, PROF_DP_STATE_IN_INIT_DIR});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Driver, ProcessEndConnected, ::testing::ValuesIn(ConnectedCases()),
                         [](const auto& info) {
                           const bool inInit = std::string(info.param.build) == PROF_DP_STATE_IN_INIT_DIR;
                           return std::string(info.param.ending.name) + (inInit ? "StateBuiltInDPInit" : "");
                         });

// Another thread is inside GetRegister against a motor that never answers
// (ten attempts, about 2.4 s a call), again and again: it holds the
// library's turn when it is killed. Nothing at the end may wait for it.
TEST_P(ProcessEnd, WhileAnotherThreadIsInsideACall) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.SetFaults({.Silent = true});
  motor.Start();
  GoSignal go;
  ChildRun run;
  std::thread child([&] { run = RunChild(EndArgs(GetParam(), {L"in-call", std::to_wstring(com), go.Name()})); });
  const bool inside = motor.WaitForRequests(1, 20000);
  go.Set();
  child.join();
  ASSERT_TRUE(inside) << "the read never reached the motor:\n" << run.Output;
  ExpectPromptEnd(run);
}

// A transfer on another thread, both libraries loaded as QvmFileLoader.exe
// loads them, the motor on a COM port. Main ends in the middle of the write
// pass, after the motor entered safe mode: the process ends at once with
// main's status, the transfer thread killed where it was. The motor is left
// as far as the transfer got: in safe mode, part of the registers written,
// nothing more after the end; no exit from safe mode, no flash save.
constexpr int Records = 40;
constexpr int FirstRegister = 20;
// Each reply this late: the write pass lasts about 2 s. Main ends after
// the motor has taken this many writes.
constexpr int ReplyDelayMs = 50;
constexpr int WritesBeforeTheEnd = 5;

TEST_P(ProcessEnd, WhileATransferRunsOnAnotherThread) {
  wuxwin::TempDir dir;
  qvmgen::QvmFile file;
  for (int i = 0; i < Records; ++i) file.Records.push_back({.RegNo = uint64_t(FirstRegister + i), .RegValue = 100 + i});
  const std::wstring setup = dir / L"setup.qvm";
  qvmgen::WriteQvm(wuxwin::Narrow(setup), file);

  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  wuxsim::FaultKnobs slow;
  slow.ReplyDelayMs = ReplyDelayMs;
  motor.SetFaults(slow);
  motor.Start();

  GoSignal go;
  ChildRun run;
  std::thread child(
      [&] { run = RunChild(EndArgs(GetParam(), {L"transfer", setup, std::to_wstring(com), go.Name()})); });
  auto writes = [&] {
    int n = 0;
    for (const auto& r : motor.Requests("native")) n += r.Kind == "write";
    return n;
  };
  bool reached = false;
  for (int waited = 0; waited < 30000 && !(reached = writes() >= WritesBeforeTheEnd); waited += 10) Sleep(10);
  go.Set();
  child.join();
  ASSERT_TRUE(reached) << "the transfer never got into its write pass:\n" << run.Output;
  ASSERT_TRUE(run.Says("transfer running")) << "the transfer was over before main ended:\n" << run.Output;
  ExpectPromptEnd(run);
  EXPECT_EQ(run.Output.find("transfer result"), std::string::npos) << run.Output;

  // Nothing reaches the motor once the process is gone.
  const size_t requests = motor.Requests().size();
  Sleep(500);
  EXPECT_EQ(motor.Requests().size(), requests);
  for (const auto& r : motor.Requests("command")) {
    EXPECT_NE(r.Kind, "exitsafemode");
    EXPECT_NE(r.Kind, "writeflash");
  }
  EXPECT_TRUE(motor.SafeMode());
  const int written = writes();
  EXPECT_GE(written, WritesBeforeTheEnd);
  EXPECT_LT(written, Records);
  // The registers written are the first ones of the file, in order.
  for (int i = 0; i < written; ++i) EXPECT_EQ(motor.Register(FirstRegister + i), 100 + i) << "register " << i;
  RecordProperty("registers_written", std::to_string(written));
}

INSTANTIATE_TEST_SUITE_P(Windows, ProcessEnd, ::testing::ValuesIn(Endings),
                         [](const auto& info) { return std::string(info.param.name); });

// The process ends on the very thread that is inside the loader's call: a
// bound stand-in for the communication library calls ExitProcess inside
// the loader's Configure, which holds the loader's turn. The process ends
// at once with that status.
TEST(ProcessEndInsideTheCall, BoundLibraryCallsExitProcessInsideTheLoadersConfigure) {
  constexpr DWORD BoundStatus = 9;
  const ChildRun run = RunChild({L"end", L"return", std::to_wstring(MainStatus), L"bound",
                                 wuxwin::WindowsPath(WUX_EXIT_FAKE_DIR "/fakecom_complete.dll")},
                                {L"FAKE_EXIT_IN_CONFIGURE=" + std::to_wstring(BoundStatus)});
  ASSERT_FALSE(run.TimedOut) << run.Output;
  EXPECT_EQ(run.ExitCode, BoundStatus) << run.Output;
  EXPECT_TRUE(run.Says("calling")) << run.Output;
  EXPECT_FALSE(run.Says("call returned")) << run.Output;
  // ExitProcess runs no exit handler of the C runtime; had one run, its
  // call on the same thread would have to fail at once.
  const size_t again = run.Output.find("again at exit: ");
  if (again != std::string::npos) {
    EXPECT_TRUE(run.Says("again at exit: -2")) << run.Output;
  }
  RecordProperty("exit_handler_ran", again != std::string::npos ? "yes" : "no");
  RecordProperty("ms", std::to_string(run.Ms));
}

}  // namespace
}  // namespace exit_win
