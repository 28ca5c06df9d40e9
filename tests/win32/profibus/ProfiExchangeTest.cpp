// Data and register exchanges over an open PROFIBUS DP connection on
// Windows, with the stand-in driver's simulated slave: what reaches the
// slave, and what comes back into the caller's record (values most
// significant byte first on the slave's side, whatever the byte order of
// the machine).
#include <cstring>

#include "tests/win32/profibus/ProfibusOnWindows.h"

namespace profi_win {
namespace {

TEST_F(ProfibusConnected, RegisterWritesAndReadsRoundTrip) {
  const struct {
    int reg;
    int32_t value;
    uint8_t bytes[10];  // record bytes 521-530 of the write
    int slaveReg;       // the register number as the slave takes it (8 bits)
  } cases[] = {
      {5, 55, {9, 0, 0, 0, 55, 5, 0, 0, 0xF0, 0}, 5},
      {300, 258, {9, 0, 0, 1, 2, 44, 0, 0, 0xF0, 0}, 44},
      {7, -1, {9, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0xF0, 0}, 7},
      {150, 0x12345678, {9, 0x12, 0x34, 0x56, 0x78, 150, 0, 0, 0xF0, 0}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reg);
    ASSERT_EQ(Lib.WriteProfiBusRegister(c.reg, c.value), 1);
    const TProfiSlaveRecord sent = Driver.Record(Driver.LastCommandFn);
    EXPECT_EQ(0, std::memcmp(sent.Bytes + ProfiRecord::OutputLength, c.bytes, sizeof c.bytes));
    EXPECT_EQ(Driver.Register(c.slaveReg), c.value);
    // The exchange ends with the handshake byte cleared.
    EXPECT_EQ(Driver.Record(Driver.LastOutputFn).Bytes[ProfiRecord::Handshake], 0);

    int32_t back = 0;
    ASSERT_EQ(Lib.ReadProfiBusRegister(c.reg, &back), 1);
    EXPECT_EQ(back, c.value);
  }
  // A value the slave holds on its own.
  ASSERT_EQ(Driver.SetRegisterFn(44, -123456), 0);
  int32_t value = 0;
  ASSERT_EQ(Lib.ReadProfiBusRegister(44, &value), 1);
  EXPECT_EQ(value, -123456);
  EXPECT_EQ(Driver.Get("ReadSlave"), 7);
  EXPECT_EQ(Driver.Get("ReadMode"), 1);
}

TEST_F(ProfibusConnected, DataReadAndWriteCopyTheCountedBytesOnly) {
  uint8_t input[12];
  for (int i = 0; i < 12; ++i) input[i] = static_cast<uint8_t>(0x21 + i);
  ASSERT_EQ(Driver.SetInputFn(input, 12), 0);
  TProfiSlaveRecord record;
  std::memset(record.Bytes, 0xAA, sizeof record.Bytes);
  ASSERT_EQ(Lib.ReadProfiBusData(&record), 1);
  EXPECT_EQ(record.Bytes[ProfiRecord::InputLength], 12);
  for (int i = 0; i < 12; ++i) {
    // Input byte 8 is the slave's status byte: read data ready.
    const uint8_t want = i == 7 ? ProfiRecord::StatusReadReady : input[i];
    EXPECT_EQ(record.Bytes[ProfiRecord::InputData + i], want) << "input byte " << i;
  }
  for (size_t i = 0; i < sizeof record.Bytes; ++i) {
    if (i >= ProfiRecord::InputLength && i <= ProfiRecord::InputLength + 12) continue;
    ASSERT_EQ(record.Bytes[i], 0xAA) << "byte " << i << " was touched";
  }

  std::memset(record.Bytes, 0xAA, sizeof record.Bytes);
  const uint8_t output[12] = {1, 2, 3, 4, 9, 0, 0, 0xF0, 0x61, 0x62, 0x63, 0x64};
  record.Bytes[ProfiRecord::OutputLength] = sizeof output;
  std::memcpy(record.Bytes + ProfiRecord::OutputData, output, sizeof output);
  ASSERT_EQ(Lib.WriteProfiBusData(&record), 1);
  const TProfiSlaveRecord sent = Driver.Record(Driver.LastCommandFn);
  EXPECT_EQ(sent.Bytes[ProfiRecord::OutputLength], sizeof output);
  EXPECT_EQ(0, std::memcmp(sent.Bytes + ProfiRecord::OutputData, output, sizeof output));
  EXPECT_EQ(sent.Bytes[ProfiRecord::OutputData + sizeof output], 0) << "a byte beyond the count was sent";
  EXPECT_EQ(Driver.Get("WriteSlave"), 7);
  EXPECT_EQ(Driver.Register(9), 0x01020304);
}

}  // namespace
}  // namespace profi_win
