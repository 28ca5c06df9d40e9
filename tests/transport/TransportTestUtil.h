#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

// Milliseconds a callable takes.
template <class F>
long long ElapsedMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
