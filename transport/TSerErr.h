#pragma once
// The exception the byte transport throws: an error code (always 1 from the
// transport) and a zero-terminated message of at most 199 characters.
#include <cstdint>

class TSerErr {
 public:
  static constexpr int MessageSize = 200;

  // Stores the code and copies the text; a longer text is cut to 199
  // characters, a null text gives an empty message.
  TSerErr(int code, const char* message);

  int32_t Code;
  char Message[MessageSize];
};
