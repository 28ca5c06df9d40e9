#pragma once
// A lock taken in the order it was asked for: callers queue, and the holder
// hands the lock straight to the first in the queue when it lets go. A
// thread that lets go and asks again queues behind the callers already
// waiting, so a caller waits for at most the holder and those that came
// before it, never for further calls of a thread that loops.
//
// Waiters sleep on a condition of their own, so that a hand-over wakes only
// the waiter whose turn it is, and the one that becomes first in the queue:
// that one looks out for its turn for a while, yielding the processor
// between looks, so that a short call ahead of it hands over without a sleep
// and a wake-up. Constant-initialised and trivially destructible, so that
// it may live in static storage that an exit handler still uses.
#include <atomic>
#include <chrono>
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
    if (first_ != &me) {
      Sleep(guard, me, [&] { return first_ == &me || me.granted.load(std::memory_order_acquire); });
    }
    if (me.granted.load(std::memory_order_acquire)) return;
    guard.unlock();
    if (LookOut(me)) return;
    guard.lock();
    Sleep(guard, me, [&] { return me.granted.load(std::memory_order_acquire); });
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
    // Read before the grant: once granted, a waiter that is not asleep
    // returns and its entry is gone.
    const bool sleeping = next->sleeping;
    next->granted.store(true, std::memory_order_release);
    if (sleeping) next->wake.notify_one();
    // The next one is first now: it looks out for its turn.
    if (first_ != nullptr && first_->sleeping) first_->wake.notify_one();
  }

 private:
  struct Waiter {
    std::atomic<bool> granted{false};
    bool sleeping = false;  // under mutex_
    Waiter* next = nullptr;
    std::condition_variable wake;
  };
  // How long the first in the queue looks out before it sleeps.
  static constexpr std::chrono::microseconds HeadLookout{500};

  // Looks for the grant, yielding between looks, for up to HeadLookout.
  static bool LookOut(const Waiter& me) {
    const auto until = std::chrono::steady_clock::now() + HeadLookout;
    while (!me.granted.load(std::memory_order_acquire)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Waits on the waiter's own condition. A hand-over notifies under the
  // mutex, which the waiter takes again before it returns, so its entry
  // outlives the notification.
  template <class Until>
  static void Sleep(std::unique_lock<std::mutex>& guard, Waiter& me, Until until) {
    me.sleeping = true;
    me.wake.wait(guard, until);
    me.sleeping = false;
  }

  std::mutex mutex_;
  bool held_ = false;
  Waiter* first_ = nullptr;  // the queue, in arrival order
  Waiter* last_ = nullptr;
};

}  // namespace platform
