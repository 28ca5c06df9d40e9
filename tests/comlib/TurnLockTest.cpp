// The lock that gives both libraries' callers their turns: callers get it in
// the order they asked, a thread that lets go and asks again queues behind
// those already waiting, and no two hold it at once, whether the waiters
// find their turn while looking or after a sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/TurnLock.h"

namespace {

using platform::TurnLock;
using namespace std::chrono_literals;

// Who got the lock, in order.
class Order {
 public:
  void Add(int who) {
    std::lock_guard<std::mutex> guard(mutex_);
    order_.push_back(who);
  }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> guard(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

// Starts a thread that asks for the lock, notes that it got it and lets go,
// and gives it time to join the queue (it cannot get the lock meanwhile:
// the test holds it).
std::thread Waiter(TurnLock& lock, Order& order, int who) {
  std::atomic<bool> asking{false};
  std::thread t([&lock, &order, &asking, who] {
    asking.store(true);
    lock.lock();
    order.Add(who);
    lock.unlock();
  });
  while (!asking.load()) std::this_thread::yield();
  std::this_thread::sleep_for(200ms);
  return t;
}

TEST(TurnLockSeveralThreads, WaitersGetTheLockInTheOrderTheyAsked) {
  TurnLock lock;
  Order order;
  lock.lock();
  std::vector<std::thread> waiters;
  for (int who = 1; who <= 4; ++who) waiters.push_back(Waiter(lock, order, who));
  // The holder lets go and asks again at once, three times: the first time
  // it comes after all four.
  for (int again = 0; again < 3; ++again) {
    lock.unlock();
    lock.lock();
    order.Add(0);
  }
  lock.unlock();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order.Get(), (std::vector<int>{1, 2, 3, 4, 0, 0, 0}));
}

// Short turns (found while looking) and turns long enough that the waiters
// sleep: one holder at a time, and every turn taken.
TEST(TurnLockSeveralThreads, OneHolderAtATime) {
  struct Case {
    const char* name;
    int rounds;
    std::chrono::microseconds hold;
  };
  const Case cases[] = {{"short turns", 2000, 0us}, {"sleeping waiters", 200, 300us}};
  for (const Case& c : cases) {
    TurnLock lock;
    int holders = 0;  // plain: only the holder touches it
    long turns = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < c.rounds; ++i) {
          lock.lock();
          if (++holders != 1) overlaps.fetch_add(1);
          ++turns;
          if (c.hold.count() > 0) std::this_thread::sleep_for(c.hold);
          --holders;
          lock.unlock();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0) << c.name;
    EXPECT_EQ(turns, 6L * c.rounds) << c.name;
  }
}

}  // namespace
