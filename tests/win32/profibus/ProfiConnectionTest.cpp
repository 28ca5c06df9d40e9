// The PROFIBUS DP connection through Wux_Com_control.dll on Windows, with the
// stand-in driver as prof_dp.dll: the driver's start with the worker's Win32
// thread id and the message registered with the window manager, its
// notification through the worker's real thread message queue, the close,
// the failing opens and a second driver folder.
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/win32/profibus/ProfibusOnWindows.h"
#include "tests/win32/support/TempDir.h"

namespace profi_win {
namespace {

TEST_F(ProfibusTest, OpenStartsTheDriverWithTheWorkersThreadAndMessage) {
  ASSERT_EQ(Lib.ConfigureProfibus(12, 7), 1);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);

  EXPECT_EQ(Driver.Get("DPInit"), 1);
  EXPECT_EQ(Driver.Get("InitBoard"), 0);
  EXPECT_EQ(Driver.PortName(), "COM12");
  EXPECT_EQ(Driver.Get("UserBoard"), 0);
  EXPECT_EQ(Driver.Get("UserMask"), 5);
  EXPECT_EQ(Driver.Get("CommEnable"), 1);
  EXPECT_EQ(Driver.Get("OpenSlave"), 7);
  EXPECT_EQ(Driver.Get("OpenMode"), 0);
  EXPECT_EQ(Driver.Get("DPExit"), 0);

  // The message id is the one the window manager gives the name, the same
  // in every module of the session.
  EXPECT_EQ(Driver.Get("UserMessage"), static_cast<int64_t>(RegisterWindowMessageW(L"DrvDemoMessage")));

  // The thread id is a 32-bit Win32 id of a thread of this process, not the
  // caller's, that is alive and has a message queue.
  const int64_t id = Driver.Get("UserThreadId");
  ASSERT_GT(id, 0);
  ASSERT_LE(id, 0xFFFFFFFF);
  const DWORD worker = static_cast<DWORD>(id);
  EXPECT_NE(worker, GetCurrentThreadId());
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, worker);
  ASSERT_NE(thread, nullptr) << "no thread " << worker;
  EXPECT_EQ(GetProcessIdOfThread(thread), GetCurrentProcessId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  CloseHandle(thread);
  EXPECT_TRUE(PostThreadMessageW(worker, WM_NULL, 0, 0)) << "the thread has no message queue";

  // The driver's notification (wParam 1), posted from its own thread,
  // reached the worker's queue: the worker collected the driver's result.
  EXPECT_GE(Driver.Get("DPGetAsyncResult"), 1);
}

// In the open's wait any message in the worker's queue counts, the driver's
// own or another: here the driver posts WM_USER instead.
TEST_F(ProfibusTest, AnyMessageInTheWorkersQueueCountsAsTheSlaveOpen) {
  Driver.Set("OpenNoticeMessage", WM_USER);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  EXPECT_EQ(Driver.Get("DPGetAsyncResult"), 0);
}

// Each message is taken off the worker's queue: the notice of one open
// never counts for the next, whose driver posts none.
TEST_F(ProfibusTest, AnEarlierNoticeNeverOpensTheNextConnection) {
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  ASSERT_EQ(Lib.CloseProfiConnection(), 1);
  ExpectIdleSoon();
  Driver.Set("OpenNotice", 0);
  EXPECT_EQ(Lib.OpenProfiConnection(), -1);
  EXPECT_EQ(Driver.Get("DPOpenSlave"), 2);
}

TEST_F(ProfibusConnected, CloseCallsDPExitAndLeavesTheConnectionIdle) {
  ASSERT_EQ(Lib.CloseProfiConnection(), 1);
  ASSERT_TRUE(WaitFor([&] { return Driver.Get("DPExit") == 1; }, 2000));
  ExpectIdleSoon();
  EXPECT_EQ(Driver.Get("CommThreadRunning"), 0);

  TProfiSlaveRecord record{};
  int32_t value = 5;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -2);
  EXPECT_EQ(Lib.WriteProfiBusData(&record), -2);
  EXPECT_EQ(Lib.ReadProfiBusRegister(1, &value), -2);
  EXPECT_EQ(Lib.WriteProfiBusRegister(1, 1), -2);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(value, 5);

  // A new connection loads and starts the driver again.
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  EXPECT_EQ(Driver.Get("DPInit"), 2);
}

// ---- Opens that fail: -1 after the open's 6 s, the worker idle again, and
// the next open with a good driver connects ----

struct FailedOpen {
  const char* name;
  const std::wstring* driverDir;  // the driver the test controls; SetDllPath's folder unless empty
  bool emptyFolder;               // SetDllPath names an empty folder instead
  int64_t exits;                  // DPExit calls the controlled driver got
};
void PrintTo(const FailedOpen& f, std::ostream* os) { *os << f.name; }

class ProfibusFailedOpen : public ProfibusTest, public ::testing::WithParamInterface<FailedOpen> {
 protected:
  void SetUp() override { LoadBoth(*GetParam().driverDir); }
};

TEST_P(ProfibusFailedOpen, GivesMinus1AndReturnsToIdle) {
  const FailedOpen& f = GetParam();
  wuxwin::TempDir empty;
  if (f.emptyFolder) {
    ASSERT_EQ(Lib.SetDllPath(Ansi(empty.Path()).c_str()), 1);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.OpenProfiConnection(), -1);
  EXPECT_GE(MsSince(start), 5000);
  ExpectIdleSoon();
  EXPECT_EQ(Driver.Get("DPInit"), 0);
  EXPECT_EQ(Driver.Get("DPExit"), f.exits);

  ASSERT_EQ(Lib.SetDllPath(Ansi(kDriverDir).c_str()), 1);
  EXPECT_EQ(Lib.OpenProfiConnection(), 14);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ProfibusFailedOpen,
    ::testing::Values(FailedOpen{"NoDriverInTheFolder", &kDriverDir, true, 0},
                      // Bound as far as it goes: the close calls its DPExit.
                      FailedOpen{"WithoutDPGetAsyncResult", &kNoAsyncDriverDir, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// SetDllPath to another folder: the next open loads that folder's driver (a
// module of its own, though its file name is the same) and closes the one
// started before, whose communication thread stops; the data calls reach
// the new one's slave only.
TEST_F(ProfibusTest, AnotherFolderClosesTheDriverStartedBefore) {
  wuxwin::TempDir dir;
  const std::wstring a = dir / L"A";
  const std::wstring b = dir / L"B";
  for (const std::wstring& folder : {a, b}) {
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((kDriverDir + L"\\prof_dp.dll").c_str(), (folder + L"\\prof_dp.dll").c_str(), TRUE));
  }
  SimDriver driverA;
  SimDriver driverB;
  ASSERT_NO_THROW(driverA.Load(a));
  ASSERT_NO_THROW(driverB.Load(b));
  ASSERT_NE(driverA.Dll->Handle(), driverB.Dll->Handle());

  ASSERT_EQ(Lib.SetDllPath(Ansi(a).c_str()), 1);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  ASSERT_EQ(Lib.SetDllPath(Ansi(b).c_str()), 1);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);

  EXPECT_EQ(driverA.Get("DPInit"), 1);
  EXPECT_EQ(driverA.Get("DPExit"), 1);
  EXPECT_EQ(driverA.Get("CommThreadRunning"), 0);
  EXPECT_EQ(driverB.Get("DPInit"), 1);
  EXPECT_EQ(driverB.Get("DPExit"), 0);
  EXPECT_EQ(driverB.Get("CommThreadRunning"), 1);
  EXPECT_EQ(Driver.Get("DPInit"), 0);

  ASSERT_EQ(Lib.WriteProfiBusRegister(5, 55), 1);
  EXPECT_EQ(driverB.Register(5), 55);
  int32_t untouched = 0;
  EXPECT_EQ(driverA.RegisterFn(5, &untouched), -1);

  // Closed before the library goes, so that its unload has no driver to
  // stop (that is win32_exit_tests' part).
  ASSERT_EQ(Lib.CloseProfiConnection(), 1);
  ASSERT_TRUE(WaitFor([&] { return driverB.Get("DPExit") == 1; }, 2000));
  ExpectIdleSoon();
  Lib.Unload();
}

// Without SetDllPath the driver is looked for beside the library's own file.
TEST(ProfibusDriverFolder, DefaultsToTheLibrarysOwnFolder) {
  wuxwin::TempDir dir;
  ASSERT_TRUE(CopyFileW(kComLibPath.c_str(), (dir / L"Wux_Com_control.dll").c_str(), TRUE));
  ASSERT_TRUE(CopyFileW((kDriverDir + L"\\prof_dp.dll").c_str(), (dir / L"prof_dp.dll").c_str(), TRUE));
  SimDriver driver;
  ComLib lib;
  ASSERT_NO_THROW(driver.Load(dir.Path()));
  ASSERT_NO_THROW(lib.Load(dir / L"Wux_Com_control.dll"));
  ASSERT_EQ(lib.ConfigureProfibus(4, 9), 1);
  ASSERT_EQ(lib.OpenProfiConnection(), 14);
  EXPECT_EQ(driver.PortName(), "COM4");
  EXPECT_EQ(driver.Get("OpenSlave"), 9);
  ASSERT_EQ(lib.CloseProfiConnection(), 1);
  EXPECT_TRUE(WaitFor([&] { return driver.Get("DPExit") == 1; }, 2000));
  TProfiSlaveRecord probe{};
  EXPECT_TRUE(WaitFor([&] { return lib.WriteProfiBusData(&probe) == -2; }, 2000));
  lib.Unload();
  driver.Unload();
}

}  // namespace
}  // namespace profi_win
