// The platform's clock and threads on Windows: GetTickCount and Sleep, the
// Win32 thread ids, TThread over CreateThread, and LetGoAtUnload inside a
// DLL's unload (platform_probe.dll), where the loader lock is held.
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>

#include "platform/Clock.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/Text.h"

namespace {

TEST(Clock, TickCountIsTheSystemsAndSleepWaitsItsTime) {
  const DWORD first = GetTickCount();
  const uint32_t tick = platform::GetTickCount();
  const DWORD last = GetTickCount();
  EXPECT_LE(tick - first, last - first);
  const auto start = std::chrono::steady_clock::now();
  platform::Sleep(300);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 300 - 20);  // the system's timer may end a sleep a tick early
  EXPECT_LT(ms, 300 + 2000);
}

class TRecorder : public platform::TThread {
 public:
  explicit TRecorder(bool start) {
    if (start) Start();
  }
  ~TRecorder() override { TerminateAndWait(); }
  std::atomic<DWORD> ExecuteThread{0};
  std::atomic<int> Runs{0};
  std::atomic<bool> Returned{false};

 protected:
  void Execute() override {
    ExecuteThread = GetCurrentThreadId();
    ++Runs;
    while (!Terminated()) Sleep(1);
    Returned = true;
  }
};

TEST(Thread, IdsAreTheSystemsAndTThreadRunsExecuteUntilTerminated) {
  EXPECT_EQ(platform::GetCurrentThreadId(), GetCurrentThreadId());
  TRecorder idle(false);
  EXPECT_EQ(idle.ThreadId(), 0u) << "before Start";

  TRecorder thread(true);
  EXPECT_NE(thread.ThreadId(), 0u);
  EXPECT_NE(thread.ThreadId(), GetCurrentThreadId());
  for (int i = 0; i < 5000 && thread.ExecuteThread == 0; ++i) Sleep(1);
  EXPECT_EQ(thread.ExecuteThread.load(), thread.ThreadId()) << "Execute runs on the thread of that id";
  thread.Start();  // started already: nothing happens
  const HANDLE handle = OpenThread(SYNCHRONIZE, FALSE, thread.ThreadId());
  ASSERT_NE(handle, nullptr) << wuxwin::ErrorText(GetLastError());
  EXPECT_FALSE(thread.Terminated());
  EXPECT_FALSE(thread.Returned);

  thread.TerminateAndWait();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(thread.Returned);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0) << "the thread has ended";
  CloseHandle(handle);
  EXPECT_EQ(thread.Runs, 1);
}

// A DLL that lets its running worker go in its unload: FreeLibrary returns
// (the loader lock that the unload holds is what the ending thread waits
// for), the thread ends afterwards, and nothing runs in the unloaded code.
TEST(Thread, LetGoAtUnloadEndsTheWorkerOfAnUnloadedLibrary) {
  const std::wstring path = wuxwin::WindowsPath(WUX_TEST_BIN_DIR "/platform_probe.dll");
  const HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr) << wuxwin::ErrorText(GetLastError());
  const auto start = reinterpret_cast<unsigned(__stdcall*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "ProbeStartWorker")));
  ASSERT_NE(start, nullptr);
  const DWORD worker = start();
  const HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, worker);
  ASSERT_NE(thread, nullptr) << wuxwin::ErrorText(GetLastError());

  auto unload = std::async(std::launch::async, [module] { return FreeLibrary(module) != FALSE; });
  if (unload.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Stuck under the loader lock: the program cannot end by itself.
    std::fprintf(stderr, "FreeLibrary of platform_probe.dll has not returned after 30 s: ended\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  EXPECT_TRUE(unload.get());
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the worker has not ended";
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u) << "the worker did not end by ExitThread(0)";
  CloseHandle(thread);
}

}  // namespace
