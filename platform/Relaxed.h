#pragma once
// A value that one thread changes and another only looks at, with no order
// to other data implied: the worker thread's peek at the transport's open
// flag and byte counts while a caller uses the transport. Reads and writes
// are atomic (relaxed); the arithmetic is a read and a write, so only one
// thread may change the value.
#include <atomic>

namespace platform {

template <class T>
class Relaxed {
 public:
  constexpr Relaxed(T value = T{}) noexcept : value_(value) {}
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  Relaxed& operator=(T value) noexcept {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  Relaxed& operator+=(T delta) noexcept { return *this = static_cast<T>(*this + delta); }
  Relaxed& operator-=(T delta) noexcept { return *this = static_cast<T>(*this - delta); }
  Relaxed& operator++() noexcept { return *this += T{1}; }
  Relaxed& operator--() noexcept { return *this -= T{1}; }

 private:
  std::atomic<T> value_;
};

}  // namespace platform
