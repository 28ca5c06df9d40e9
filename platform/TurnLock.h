#pragma once
// A lock taken in the order it was asked for: callers queue, and the holder
// hands the lock straight to the first in the queue when it lets go. A
// thread that lets go and asks again queues behind the callers already
// waiting, so a caller waits for at most the holder and those that came
// before it, never for further calls of a thread that loops.
//
// A waiter first looks for its turn a few times, yielding the processor
// between looks (a short call ahead of it ends without a sleep and a
// wake-up), then sleeps on a condition of its own; a hand-over wakes only
// the waiter whose turn it is. Constant-initialised and trivially
// destructible, so that it may live in static storage that an exit handler
// still uses.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class TurnLock {
 public:
  constexpr TurnLock() noexcept = default;
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!held_) {
      held_ = true;
      return;
    }
    Waiter me;
    (last_ != nullptr ? last_->next : first_) = &me;
    last_ = &me;
    guard.unlock();
    for (int look = 0; look < Looks; ++look) {
      if (me.granted.load(std::memory_order_acquire)) return;
      std::this_thread::yield();
    }
    guard.lock();
    me.sleeping = true;
    // The hand-over notifies under the mutex, so `me` outlives its use.
    me.wake.wait(guard, [&] { return me.granted.load(std::memory_order_acquire); });
  }

  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    Waiter* next = first_;
    if (next == nullptr) {
      held_ = false;
      return;
    }
    first_ = next->next;
    if (first_ == nullptr) last_ = nullptr;
    // Read before the grant: once granted, a waiter that has not gone to
    // sleep returns and its entry is gone.
    const bool sleeping = next->sleeping;
    next->granted.store(true, std::memory_order_release);
    if (sleeping) next->wake.notify_one();
  }

 private:
  struct Waiter {
    std::atomic<bool> granted{false};
    bool sleeping = false;  // under mutex_
    Waiter* next = nullptr;
    std::condition_variable wake;
  };
  static constexpr int Looks = 64;

  std::mutex mutex_;
  bool held_ = false;
  Waiter* first_ = nullptr;  // the queue, in arrival order
  Waiter* last_ = nullptr;
};

}  // namespace platform
