// The platform's whole-file reader on Linux, where a file can hold more than
// its size said when it was opened: a file under /proc says 0 bytes and
// reads as many as it holds then. Read on to the end, and refused once it
// goes beyond the reader's limit, with nothing left of what was read.
#include "platform/RegularFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RegularFile, ReadsAFileThatHoldsMoreThanItsSizeSaid) {
  std::string bytes = "left over";
  ASSERT_NO_THROW(platform::ReadRegularFile(L"/proc/self/status", bytes, 1 << 20));
  EXPECT_EQ(bytes.rfind("Name:", 0), 0u) << bytes;
}

TEST(RegularFile, RefusesAFileThatGrowsBeyondTheLimitWhileItIsRead) {
  std::string bytes = "left over";
  EXPECT_THROW(platform::ReadRegularFile(L"/proc/self/status", bytes, 16), platform::EFileTooLarge);
  EXPECT_EQ(bytes, "");
}

}  // namespace
