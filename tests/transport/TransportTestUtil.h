#pragma once
// Helpers of the transport tests: the error check, timing and the bytes
// taken from the input ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/Timing.h"
#include "transport/TSerCom.h"
#include "transport/TSerErr.h"

// Runs stmt and checks that it throws TSerErr with code 1 and this message.
#define EXPECT_SERERR(stmt, text)                                   \
  do {                                                              \
    try {                                                           \
      stmt;                                                         \
      ADD_FAILURE() << "no TSerErr from " #stmt;                    \
    } catch (const TSerErr& e_) {                                   \
      EXPECT_EQ(e_.Code, 1);                                        \
      EXPECT_EQ(std::string(e_.Message), std::string(text));        \
    }                                                               \
  } while (0)

using wuxtest::ElapsedMs;
using wuxtest::OwnAddress;
using wuxtest::Sequence;
using wuxtest::Wide;

// Takes every byte the input ring holds.
inline std::vector<uint8_t> TakeAll(TSerCom& com) {
  std::vector<uint8_t> out;
  for (int b = com.TryGetByte(); b >= 0; b = com.TryGetByte()) out.push_back(static_cast<uint8_t>(b));
  return out;
}
