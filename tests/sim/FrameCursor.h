#pragma once
// Reads a native-convention frame from the device's buffered bytes: each
// step says whether the byte is there (More when the buffer ends first) and
// whether it fits the frame (Bad when it breaks the frame).
#include <cstddef>
#include <cstdint>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class FrameCursor {
 public:
  enum class Step { Ok, More, Bad };

  FrameCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Position() const { return pos_; }
  Step Expect(uint8_t expected) {
    if (pos_ >= size_) return Step::More;
    return data_[pos_++] == expected ? Step::Ok : Step::Bad;
  }
  Step Take(uint8_t& out) {
    if (pos_ >= size_) return Step::More;
    out = data_[pos_++];
    return Step::Ok;
  }
  // A byte followed by its complement.
  Step Pair(uint8_t& out) {
    if (pos_ + 2 > size_) return Step::More;
    out = data_[pos_++];
    return data_[pos_++] == static_cast<uint8_t>(~out) ? Step::Ok : Step::Bad;
  }

  // The two end bytes 0xAA 0xAA that close every frame.
  Step ExpectEnd() {
    for (int i = 0; i < 2; ++i) {
      if (Step s = Expect(0xAA); s != Step::Ok) return s;
    }
    return Step::Ok;
  }

  // What a handler answers for a step that did not fit or ended early.
  static HandleResult Incomplete(Step s) {
    return s == Step::More ? HandleResult::NeedMore() : HandleResult::NotMine();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Appends b and its complement.
inline void PutPair(std::vector<uint8_t>& out, uint8_t b) {
  out.push_back(b);
  out.push_back(static_cast<uint8_t>(~b));
}

}  // namespace wuxsim
