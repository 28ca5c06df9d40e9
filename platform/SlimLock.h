#pragma once
// A mutex that is constant-initialised, for the turn locks in static
// storage on Windows: the mutex of std::mutex there (winpthread's) has no
// constant initialiser, the system's slim reader/writer lock has one. Used
// exclusively, as a plain mutex (lock, unlock, try_lock).
namespace platform {

class SlimLock {
 public:
  constexpr SlimLock() noexcept = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  bool try_lock() noexcept;

 private:
  void* state_ = nullptr;  // the SRWLOCK; SRWLOCK_INIT is all zero
};

}  // namespace platform
