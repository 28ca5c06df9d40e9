// The platform's thread-message queues, through which the PROFIBUS driver
// notifies the worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/ThreadMessages.h"

namespace {

using namespace platform;

// Registered ids depend only on the name: the same name, or a name that differs only in ASCII
// case, gives the same id on any thread, and the empty name gives 0.
TEST(ThreadMessages, RegisteredIdsDependOnTheNameOnly) {
  const uint32_t id = RegisterWindowMessageW(L"DrvDemoMessage");
  EXPECT_GE(id, FirstRegisteredMessage);
  EXPECT_LE(id, LastRegisteredMessage);
  EXPECT_EQ(RegisterWindowMessageW(L"DrvDemoMessage"), id);
  EXPECT_EQ(RegisterWindowMessageW(L"DRVDEMOMESSAGE"), id);  // ASCII case does not count
  EXPECT_NE(RegisterWindowMessageW(L"DrvDemoMessage2"), id);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
  // Another thread gets the same id.
  uint32_t other = 0;
  std::thread([&] {
    other = RegisterWindowMessageW(L"DrvDemoMessage");
    // Registering a message makes this thread's queue too, so the thread releases it before it
    // ends.
    ReleaseThreadMessageQueue();
  }).join();
  EXPECT_EQ(other, id);
  ReleaseThreadMessageQueue();
}

TEST(ThreadMessages, PeekTakesOrLooksAtTheOldestMessage) {
  MSG msg;
  EXPECT_FALSE(PeekMessageW(msg, PM_REMOVE));  // makes the queue, which is empty
  const uint64_t self = GetCurrentThreadId();
  const uint32_t before = GetTickCount();
  ASSERT_TRUE(PostThreadMessageW(self, 0xC001, 1, -5));
  ASSERT_TRUE(PostThreadMessageW(self, 0xC002, 2, 6));

  ASSERT_TRUE(PeekMessageW(msg, PM_NOREMOVE));
  EXPECT_EQ(msg.message, 0xC001u);
  ASSERT_TRUE(PeekMessageW(msg, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, 0xC001u);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.lParam, -5);
  // Unsigned 32-bit subtraction keeps this check right even if the tick count wraps between the
  // two readings.
  EXPECT_LE(msg.time - before, 5000u);
  // A thread message has no window (hwnd is null), and dispatching it gives 0.
  EXPECT_EQ(DispatchMessageW(msg), 0);
  ASSERT_TRUE(PeekMessageW(msg, PM_REMOVE));
  EXPECT_EQ(msg.message, 0xC002u);
  EXPECT_EQ(msg.lParam, 6);
  EXPECT_FALSE(PeekMessageW(msg, PM_REMOVE));
  ReleaseThreadMessageQueue();
}

TEST(ThreadMessages, PostingNeedsTheThreadsQueue) {
  std::atomic<uint64_t> id{0};
  std::atomic<bool> release{false};
  std::atomic<bool> released{false};
  std::vector<uintptr_t> received;
  std::thread t([&] {
    id = GetCurrentThreadId();
    while (!release) std::this_thread::yield();
    // Queue made now: posts from here on are kept.
    MSG msg;
    PeekMessageW(msg, PM_NOREMOVE);
    released = true;
    const uint32_t start = GetTickCount();
    // The 5 s bound ends the loop if a post is lost. Main reads received only after join, so the
    // two threads never touch the vector at the same time.
    while (received.size() < 3 && GetTickCount() - start < 5000) {
      if (PeekMessageW(msg, PM_REMOVE)) received.push_back(msg.wParam);
    }
    ReleaseThreadMessageQueue();
  });
  while (id == 0) std::this_thread::yield();
  // The thread has not made its queue yet, so this post is refused rather than kept for later.
  EXPECT_FALSE(PostThreadMessageW(id, 0xC001, 0, 0));  // no queue yet
  release = true;
  while (!released) std::this_thread::yield();
  for (uintptr_t i = 1; i <= 3; ++i) EXPECT_TRUE(PostThreadMessageW(id, 0xC001, i, 0));
  t.join();
  EXPECT_EQ(received, (std::vector<uintptr_t>{1, 2, 3}));
  // The thread's queue is gone with it.
  EXPECT_FALSE(PostThreadMessageW(id, 0xC001, 0, 0));
}

TEST(ThreadMessages, ReleaseDropsTheQueueAndItsMessages) {
  MSG msg;
  const uint64_t self = GetCurrentThreadId();
  RegisterWindowMessageW(L"x");  // makes the queue too
  ASSERT_TRUE(PostThreadMessageW(self, 0xC001, 0, 0));
  ReleaseThreadMessageQueue();
  EXPECT_FALSE(PostThreadMessageW(self, 0xC001, 0, 0));
  // The 0xC001 posted before the release is gone: this peek makes a new, empty queue.
  EXPECT_FALSE(PeekMessageW(msg, PM_REMOVE));  // a new, empty queue
  EXPECT_TRUE(PostThreadMessageW(self, 0xC003, 0, 0));
  ASSERT_TRUE(PeekMessageW(msg, PM_REMOVE));
  EXPECT_EQ(msg.message, 0xC003u);
  ReleaseThreadMessageQueue();
}

TEST(ThreadMessages, AFullQueueRefusesPostsWithoutBlocking) {
  MSG msg;
  // Makes this thread's queue, so the posts below can be kept.
  PeekMessageW(msg, PM_REMOVE);
  const uint64_t self = GetCurrentThreadId();
  int kept = 0;
  while (kept < 100000 && PostThreadMessageW(self, 0xC001, static_cast<uintptr_t>(kept), 0)) ++kept;
  // The 100000 cap stops the loop if the queue never fills; fewer kept means a post was refused at
  // some finite size.
  EXPECT_LT(kept, 100000);
  EXPECT_GE(kept, 8);
  // The kept messages come out oldest first, with wParam 0, 1, 2 and so on in the order they were
  // posted.
  for (int i = 0; i < kept; ++i) {
    ASSERT_TRUE(PeekMessageW(msg, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<uintptr_t>(i));
  }
  EXPECT_FALSE(PeekMessageW(msg, PM_REMOVE));
  ReleaseThreadMessageQueue();
}

}  // namespace
