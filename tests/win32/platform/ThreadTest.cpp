// The platform's clock and threads on Windows: GetTickCount and Sleep, the
// Win32 thread ids, TThread over CreateThread, and LetGoAtUnload inside a
// DLL's unload (platform_probe.dll), where the loader lock is held.
// LdrLockLoaderLock (ntdll) holds that lock for a test the way an unload
// does.
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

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

// platform_probe.dll's worker (a TThread) and the unload that lets it go.
class WorkerOfALibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(path_.c_str());
    ASSERT_NE(module_, nullptr) << wuxwin::ErrorText(GetLastError());
  }

  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

  // Runs `unload` (which ends in FreeLibrary) on a thread of its own. An
  // unload stuck under the loader lock keeps the program from ending by
  // itself: it is ended.
  template <class F>
  void UnloadWithin30s(F unload) {
    auto done = std::async(std::launch::async, unload);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "the unload of platform_probe.dll has not returned after 30 s: the program ends\n");
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    EXPECT_TRUE(done.get());
    EXPECT_EQ(GetModuleHandleW(path_.c_str()), nullptr);
  }

  // Waits for the worker's thread to end; its exit code.
  static DWORD EndOf(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the worker has not ended";
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    CloseHandle(thread);
    return code;
  }

  const std::wstring path_ = wuxwin::WindowsPath(WUX_TEST_BIN_DIR "/platform_probe.dll");
  HMODULE module_ = nullptr;
};

using StartWorker = unsigned(__stdcall*)(int);
using WorkerRan = int(__stdcall*)();

// The worker runs: FreeLibrary returns (the loader lock that the unload
// holds is what the ending thread waits for), the thread ends afterwards,
// and nothing runs in the unloaded code (a worker that did would crash the
// program).
TEST_F(WorkerOfALibrary, LetGoAtUnloadEndsARunningWorker) {
  const DWORD worker = Export<StartWorker>("ProbeStartWorker")(1);
  const HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, worker);
  ASSERT_NE(thread, nullptr) << wuxwin::ErrorText(GetLastError());
  UnloadWithin30s([this] { return FreeLibrary(module_) != FALSE; });
  EXPECT_EQ(EndOf(thread), 0u) << "the worker did not end by ExitThread(0)";
}

// The worker's thread has not begun when the unload comes: it waits for the
// loader lock, which the unloading thread holds (here from before the
// worker was made), and would begin in unloaded code; it is ended there.
TEST_F(WorkerOfALibrary, LetGoAtUnloadEndsAWorkerThatHasNotBegun) {
  using LockLoader = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
  using UnlockLoader = LONG(NTAPI*)(ULONG, ULONG_PTR);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto lock = reinterpret_cast<LockLoader>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  const auto unlock = reinterpret_cast<UnlockLoader>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  ASSERT_NE(lock, nullptr);
  ASSERT_NE(unlock, nullptr);
  const auto start = Export<StartWorker>("ProbeStartWorker");
  const auto ran = Export<WorkerRan>("ProbeWorkerRan");
  HANDLE thread = nullptr;
  bool begun = true;
  UnloadWithin30s([&] {
    ULONG_PTR cookie = 0;
    if (lock(0, nullptr, &cookie) != 0) return false;
    thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, start(0));
    Sleep(300);  // time enough to begin, were the lock free
    begun = ran() != 0;
    const bool freed = FreeLibrary(module_) != FALSE;
    unlock(0, cookie);
    return freed;
  });
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(begun) << "the worker began under the loader lock";
  EndOf(thread);
}

}  // namespace
