#pragma once
// A lock taken in the order it was asked for (a ticket lock): each caller
// draws a number and waits until that number is served. A thread that lets
// go and asks again queues behind the callers already waiting, so a caller
// waits for at most the holder and those that came before it, never for
// further calls of a thread that loops. Waiters sleep (futex) after a short
// spin. Constant-initialised and trivially destructible: it may live in
// static storage that an exit handler still uses.
#include <atomic>
#include <cstdint>

namespace platform {

class TurnLock {
 public:
  constexpr TurnLock() noexcept = default;
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

  void lock() noexcept {
    const uint32_t ticket = next_.fetch_add(1, std::memory_order_relaxed);
    for (uint32_t served = serving_.load(std::memory_order_acquire); served != ticket;
         served = serving_.load(std::memory_order_acquire)) {
      serving_.wait(served, std::memory_order_acquire);
    }
  }

  void unlock() noexcept {
    serving_.fetch_add(1, std::memory_order_release);
    serving_.notify_all();
  }

 private:
  std::atomic<uint32_t> next_{0};     // the number the next caller draws
  std::atomic<uint32_t> serving_{0};  // the number that holds the lock
};

}  // namespace platform
