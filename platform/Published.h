#pragma once
// A pointer that one thread sets and another thread follows: the object is
// whole (built and set up) before the pointer to it can be seen, because it
// is stored with release and loaded with acquire. Used like a plain pointer.
#include <atomic>

namespace platform {

template <class T>
class Published {
 public:
  constexpr Published() noexcept = default;
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  operator T*() const noexcept { return pointer_.load(std::memory_order_acquire); }
  T* operator->() const noexcept { return *this; }
  Published& operator=(T* pointer) noexcept {
    pointer_.store(pointer, std::memory_order_release);
    return *this;
  }

 private:
  std::atomic<T*> pointer_{nullptr};
};

}  // namespace platform
