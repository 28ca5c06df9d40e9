// The generator program writes a setup file from a text description that
// the loader reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "loader/HeaderReader.h"
#include "tests/loader/TestSupport.h"

namespace {

using loader_test::StoreTest;
using loader_test::TempDir;
using loader_test::Wide;

// Runs the qvmgen program on a text description with a header, two records and an EPLC byte line,
// then reads the output back through readHeader and checks the header types and the second stored
// record's fields. It also checks that a malformed description makes the program exit with a
// nonzero status.
TEST_F(StoreTest, GeneratorProgramWritesAReadableSetupFile) {
  TempDir dir;
  std::ofstream(dir / "sample.txt") << "# sample\n"
                                       "kelvar 1.09.021\n"
                                       "motor 64\n"
                                       "module 52\n"
                                       "online Yes\n"
                                       "station line-3\n"
                                       "record 146 3\n"
                                       "record 20 0x500 8 11 0xFFFFFFFF 1.0 4\n"
                                       "eplc 01 02 ff\n";
  // Both paths are wrapped in single quotes so that the shell passes each one as a single
  // argument.
  const std::string command = std::string(WUX_BIN_DIR) + "/qvmgen '" + (dir / "sample.txt") + "' '" +
                              (dir / "sample.qvm") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  platform::TStringList lines;
  const THeaderResult header = readHeader(Wide(dir / "sample.qvm"), lines);
  ASSERT_TRUE(header.Valid) << header.HeaderCode;
  EXPECT_EQ(header.MotorType, 64);
  EXPECT_EQ(header.ModuleType, 52);
  // One state per record line in the description, in file order.
  ASSERT_EQ(Store().States().size(), 2u);
  const TParamControlState& second = Store().States().at(1);
  EXPECT_EQ(second.RegNo(), 20u);
  EXPECT_EQ(second.RegValue(), 0x500);
  EXPECT_EQ(second.FromBit(), 8);
  EXPECT_EQ(second.ToBit(), 11);
  // The EPLC line's hex bytes arrive in the store unchanged and in the same order.
  EXPECT_EQ(Store().EplcProgram(), (std::vector<uint8_t>{1, 2, 0xFF}));

  // "record x" cannot be read as a record; the program's error text is sent to /dev/null, and only
  // its exit status is checked.
  std::ofstream(dir / "bad.txt") << "record x\n";
  const std::string bad = std::string(WUX_BIN_DIR) + "/qvmgen '" + (dir / "bad.txt") + "' '" +
                          (dir / "bad.qvm") + "' 2>/dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
