// The platform's thread messages on Windows, the system's own (user32):
// RegisterWindowMessageW, PostThreadMessageW to another thread's queue,
// PeekMessageW there.
//
// The platform header comes first: winuser.h defines PM_REMOVE and
// PM_NOREMOVE as macros, which the header declares as constants (of the
// same values); the macros go, so that the platform's names can be used.
#include "platform/ThreadMessages.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef PM_NOREMOVE
#undef PM_REMOVE

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

TEST(ThreadMessages, RegisteredIdsAreTheSystemsOnePerName) {
  const uint32_t id = platform::RegisterWindowMessageW(L"WuxPlatformTestMessage");
  EXPECT_GE(id, platform::FirstRegisteredMessage);
  EXPECT_LE(id, platform::LastRegisteredMessage);
  EXPECT_EQ(id, RegisterWindowMessageW(L"WuxPlatformTestMessage"));
  EXPECT_EQ(platform::RegisterWindowMessageW(L"WuxPlatformTestMessage"), id);
  EXPECT_EQ(platform::RegisterWindowMessageW(L"WUXPLATFORMTESTMESSAGE"), id) << "case does not count";
  const uint32_t other = platform::RegisterWindowMessageW(L"WuxPlatformTestMessage2");
  EXPECT_NE(other, id);
  EXPECT_GE(other, platform::FirstRegisteredMessage);
  EXPECT_LE(other, platform::LastRegisteredMessage);
  EXPECT_EQ(platform::RegisterWindowMessageW(L""), 0u);
  uint32_t fromAnotherThread = 0;
  std::thread([&] { fromAnotherThread = platform::RegisterWindowMessageW(L"WuxPlatformTestMessage"); }).join();
  EXPECT_EQ(fromAnotherThread, id);
}

// A thread without a queue refuses posts; once it has looked at its queue,
// posts wait there in order with their parameters whole, PM_NOREMOVE shows
// the oldest and PM_REMOVE takes it. A thread that has ended takes none.
TEST(ThreadMessages, PostsReachAnotherThreadsQueueInOrder) {
  const uint32_t id = platform::RegisterWindowMessageW(L"WuxPlatformTestPosts");
  ASSERT_NE(id, 0u);
  std::atomic<platform::TThreadId> receiver{0};
  std::atomic<int> step{0};  // 1: make the queue, 2: queue made, 3: posted
  std::vector<platform::MSG> seen;
  std::vector<bool> peeked;
  std::thread thread([&] {
    receiver = platform::GetCurrentThreadId();
    while (step < 1) Sleep(1);
    platform::MSG msg;
    peeked.push_back(platform::PeekMessageW(msg, platform::PM_NOREMOVE));  // makes the queue: empty
    step = 2;
    while (step < 3) Sleep(1);
    for (const uint32_t remove : {platform::PM_NOREMOVE, platform::PM_NOREMOVE, platform::PM_REMOVE,
                                  platform::PM_REMOVE, platform::PM_REMOVE, platform::PM_REMOVE}) {
      msg = platform::MSG{};
      peeked.push_back(platform::PeekMessageW(msg, remove));
      seen.push_back(msg);
    }
  });
  while (receiver == 0) Sleep(1);
  EXPECT_FALSE(platform::PostThreadMessageW(receiver, id, 1, 1)) << "the thread has no queue yet";
  step = 1;
  while (step < 2) Sleep(1);
  const uint32_t before = platform::GetTickCount();
  EXPECT_TRUE(platform::PostThreadMessageW(receiver, id, 0xFFFFFFFFu, -5));
  EXPECT_TRUE(platform::PostThreadMessageW(receiver, id + 0, 2, 0x7FFFFFFF));
  EXPECT_TRUE(platform::PostThreadMessageW(receiver, WM_USER + 7, 3, -0x7FFFFFFF - 1));
  step = 3;
  thread.join();

  ASSERT_EQ(peeked, (std::vector<bool>{false, true, true, true, true, true, false}));
  const struct {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  } expected[] = {{id, 0xFFFFFFFFu, -5}, {id, 0xFFFFFFFFu, -5}, {id, 0xFFFFFFFFu, -5},
                  {id, 2, 0x7FFFFFFF},   {WM_USER + 7, 3, -0x7FFFFFFF - 1}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].hwnd, nullptr);
    EXPECT_EQ(seen[i].message, expected[i].message);
    EXPECT_EQ(seen[i].wParam, expected[i].wParam);
    EXPECT_EQ(seen[i].lParam, expected[i].lParam);
    EXPECT_LE(seen[i].time - before, 5000u);
    EXPECT_EQ(platform::DispatchMessageW(seen[i]), 0);
  }
  EXPECT_FALSE(platform::PostThreadMessageW(receiver, id, 0, 0)) << "the thread has ended";
}

// The calling thread's own queue, as the worker thread uses it: made by
// RegisterWindowMessageW.
TEST(ThreadMessages, RegisteringGivesTheThreadItsQueue) {
  std::atomic<bool> kept{false};
  std::thread([&] {
    const uint32_t id = platform::RegisterWindowMessageW(L"WuxPlatformTestOwnQueue");
    if (!platform::PostThreadMessageW(platform::GetCurrentThreadId(), id, 9, 0)) return;
    platform::MSG msg;
    kept = platform::PeekMessageW(msg, platform::PM_REMOVE) && msg.message == id && msg.wParam == 9;
  }).join();
  EXPECT_TRUE(kept);
}

}  // namespace
