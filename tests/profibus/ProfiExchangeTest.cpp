// Data and register exchanges over an open PROFIBUS DP connection with the
// stand-in driver's simulated slave: what reaches the slave, what comes back
// into the caller's record, the status byte's fault codes, the driver's
// result codes and the slave's time-outs.
#include "tests/profibus/ProfibusFixture.h"

namespace profibus_test {
namespace {

class ProfiExchangeTest : public ConnectedSlave {
 protected:
  // After a fault the worker closes the driver and goes idle; open again.
  void Reopen() {
    ExpectIdleSoon();
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  }
};

TEST_F(ProfiExchangeTest, ReadCopiesTheInputLengthAndBytesOnly) {
  uint8_t input[12];
  for (int i = 0; i < 12; ++i) input[i] = static_cast<uint8_t>(0x21 + i);
  ASSERT_EQ(Driver.SetInputFn(input, 12), 0);
  TProfiSlaveRecord record;
  std::memset(record.Bytes, 0xAA, sizeof record.Bytes);

  EXPECT_EQ(Lib.ReadProfiBusData(&record), 1);
  EXPECT_EQ(Driver.Get("ReadSlave"), 7);
  EXPECT_EQ(Driver.Get("ReadMode"), 1);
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
}

TEST_F(ProfiExchangeTest, WriteSendsTheOutputThenClearsTheHandshake) {
  TProfiSlaveRecord record;
  std::memset(record.Bytes, 0xAA, sizeof record.Bytes);
  const uint8_t output[12] = {1, 2, 3, 4, 9, 0, 0, 0xF0, 0x61, 0x62, 0x63, 0x64};
  record.Bytes[ProfiRecord::OutputLength] = sizeof output;
  std::memcpy(record.Bytes + ProfiRecord::OutputData, output, sizeof output);

  EXPECT_EQ(Lib.WriteProfiBusData(&record), 1);
  const TProfiSlaveRecord sent = Driver.Record(Driver.LastCommandFn);
  EXPECT_EQ(sent.Bytes[ProfiRecord::OutputLength], sizeof output);
  EXPECT_EQ(0, std::memcmp(sent.Bytes + ProfiRecord::OutputData, output, sizeof output));
  EXPECT_EQ(Driver.Get("WriteSlave"), 7);
  // The exchange ends with the same output, handshake byte 0.
  const TProfiSlaveRecord last = Driver.Record(Driver.LastOutputFn);
  EXPECT_EQ(last.Bytes[ProfiRecord::Handshake], 0);
  EXPECT_EQ(0, std::memcmp(last.Bytes + ProfiRecord::OutputData, output, 7));
  EXPECT_EQ(0, std::memcmp(last.Bytes + ProfiRecord::OutputData + 8, output + 8, 4));
  // The slave took it as a register write.
  EXPECT_EQ(Driver.Register(9), 0x01020304);
}

TEST_F(ProfiExchangeTest, RegisterWritesPutValueAndNumberInTheOutputBytes) {
  const struct {
    int reg;
    int value;
    uint8_t bytes[10];  // record bytes 521-530
    int slaveReg;
  } cases[] = {
      {300, 258, {9, 0, 0, 1, 2, 44, 0, 0, 0xF0, 0}, 44},
      {7, -1, {9, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0xF0, 0}, 7},
      {150, 0x12345678, {9, 0x12, 0x34, 0x56, 0x78, 150, 0, 0, 0xF0, 0}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reg);
    EXPECT_EQ(Lib.WriteProfiBusRegister(c.reg, c.value), 1);
    const TProfiSlaveRecord sent = Driver.Record(Driver.LastCommandFn);
    EXPECT_EQ(0, std::memcmp(sent.Bytes + ProfiRecord::OutputLength, c.bytes, sizeof c.bytes));
    EXPECT_EQ(Driver.Register(c.slaveReg), c.value);
    EXPECT_EQ(Driver.Record(Driver.LastOutputFn).Bytes[ProfiRecord::Handshake], 0);
  }
}

TEST_F(ProfiExchangeTest, RegisterReadsAskForTheNumberAndTakeTheValueMostSignificantFirst) {
  const struct {
    int reg;
    int32_t value;
  } cases[] = {{12, 300}, {13, -123456}, {255, 0x7FFFFFFF}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reg);
    ASSERT_EQ(Driver.SetRegisterFn(c.reg, c.value), 0);
    int32_t value = 99;
    EXPECT_EQ(Lib.ReadProfiBusRegister(c.reg, &value), 1);
    EXPECT_EQ(value, c.value);
    const TProfiSlaveRecord sent = Driver.Record(Driver.LastCommandFn);
    const uint8_t want[10] = {9, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.reg), 0, 0xF0, 0};
    EXPECT_EQ(0, std::memcmp(sent.Bytes + ProfiRecord::OutputLength, want, sizeof want));
  }
  // 300 arrives as 0x00 0x00 0x01 0x2C.
  int32_t value = 0;
  ASSERT_EQ(Driver.SetRegisterFn(44, 300), 0);
  ASSERT_EQ(Lib.ReadProfiBusRegister(300, &value), 1);  // register 300 goes out as 44
  EXPECT_EQ(value, 300);
}

// The low four bits of the status byte: 4 and 6-15 are faults, the rest are
// not; a fault ends the connection.
TEST_F(ProfiExchangeTest, StatusByteFaultCodesEndTheConnection) {
  const struct {
    int code;
    int result;
  } cases[] = {{5, 1}, {0, 1}, {3, 1}, {4, -1}, {6, -1}, {15, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Driver.Set("StatusCode", c.code);
    TProfiSlaveRecord record{};
    EXPECT_EQ(Lib.ReadProfiBusData(&record), c.result);
    if (c.result == 1) {
      EXPECT_EQ(record.Bytes[ProfiRecord::Status], ProfiRecord::StatusReadReady | c.code);
    } else {
      Driver.Set("StatusCode", 0);
      Reopen();
    }
  }
  // A fault code also fails a write that the slave acknowledged.
  Driver.Set("StatusCode", 4);
  EXPECT_EQ(Lib.WriteProfiBusRegister(1, 1), -1);
}

// The driver's results count by their low 16 bits.
TEST_F(ProfiExchangeTest, DriverResultsCountByTheirLow16Bits) {
  TProfiSlaveRecord record{};
  Driver.Set("ReadResult", 0x10000);
  Driver.Set("WriteResult", 0x20000);
  EXPECT_EQ(Lib.ReadProfiBusData(&record), 1);
  EXPECT_EQ(Lib.WriteProfiBusRegister(3, 33), 1);

  Driver.Set("ReadResult", 0x10001);
  const int64_t exits = Driver.Get("DPExit");
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -1);
  EXPECT_TRUE(WaitFor([&] { return Driver.Get("DPExit") == exits + 1; }, 2000));
  Driver.Set("ReadResult", 0);
  Reopen();

  Driver.Set("WriteResult", 2);
  EXPECT_EQ(Lib.WriteProfiBusRegister(3, 33), -1);
  Driver.Set("WriteResult", 0);
  Reopen();
  int32_t value = 0;
  EXPECT_EQ(Lib.ReadProfiBusRegister(3, &value), 1);
  EXPECT_EQ(value, 33);
}

// ---- The slave's 5 s time-outs (the exchange itself would wait 10 s) ----

TEST_F(ProfiExchangeTest, ReadWithoutDataReadyFaultsAfterFiveSeconds) {
  Driver.Set("ReadReady", 0);
  TProfiSlaveRecord record{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -1);
  const int64_t ms = MsSince(start);
  EXPECT_GE(ms, 4500);
  EXPECT_LT(ms, 9500);
  ExpectIdleSoon();
  EXPECT_EQ(Driver.Get("DPExit"), 1);
}

TEST_F(ProfiExchangeTest, WriteWithoutAcknowledgementFaultsAfterFiveSeconds) {
  Driver.Set("WriteAcknowledge", 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.WriteProfiBusRegister(2, 2), -1);
  const int64_t ms = MsSince(start);
  EXPECT_GE(ms, 4500);
  EXPECT_LT(ms, 9500);
  ExpectIdleSoon();
}

}  // namespace
}  // namespace profibus_test
