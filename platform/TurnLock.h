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
//
// The lock knows the thread that holds it (HeldByCaller), so that the
// process's exit paths never wait for a turn their own thread holds: an
// exit that begins inside a call (a signal handler or a called library
// ending the process) finds the turn taken by the very call it cuts short.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Thread.h"
#if defined(_WIN32)
#include "platform/SlimLock.h"
#endif

namespace platform {

class TurnLock {
 public:
  constexpr TurnLock() noexcept = default;
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

  void lock() {
    Take();
    owner_.store(GetCurrentThreadId(), std::memory_order_relaxed);
  }

  void unlock() {
    owner_.store(0, std::memory_order_relaxed);
    std::lock_guard<Mutex> guard(mutex_);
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

  // True when the calling thread holds the lock. Only a thread itself
  // stores its own id here, so the answer about the caller is exact.
  bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == GetCurrentThreadId(); }

 private:
#if defined(_WIN32)
  using Mutex = SlimLock;
  using Condition = std::condition_variable_any;
#else
  using Mutex = std::mutex;
  using Condition = std::condition_variable;
#endif
  struct Waiter {
    std::atomic<bool> granted{false};
    bool sleeping = false;  // under mutex_
    Waiter* next = nullptr;
    Condition wake;
  };
  void Take() {
    std::unique_lock<Mutex> guard(mutex_);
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
  static void Sleep(std::unique_lock<Mutex>& guard, Waiter& me, Until until) {
    me.sleeping = true;
    me.wake.wait(guard, until);
    me.sleeping = false;
  }

  Mutex mutex_;
  bool held_ = false;
  std::atomic<TThreadId> owner_{0};  // the holder's thread id, 0 when free
  Waiter* first_ = nullptr;  // the queue, in arrival order
  Waiter* last_ = nullptr;
};

// For the exit and unload paths: takes the lock for its scope, unless the
// calling thread holds it already, inside the call that the exit cuts
// short; that call never resumes, so the turn is the caller's anyway.
class TurnUnlessHeldHere {
 public:
  explicit TurnUnlessHeldHere(TurnLock& lock) : lock_(lock), taken_(!lock.HeldByCaller()) {
    if (taken_) lock_.lock();
  }
  ~TurnUnlessHeldHere() {
    if (taken_) lock_.unlock();
  }
  TurnUnlessHeldHere(const TurnUnlessHeldHere&) = delete;
  TurnUnlessHeldHere& operator=(const TurnUnlessHeldHere&) = delete;

 private:
  TurnLock& lock_;
  const bool taken_;
};

}  // namespace platform
