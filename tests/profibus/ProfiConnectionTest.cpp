// Opening and closing the PROFIBUS DP connection through the exports, with
// the stand-in driver: the driver calls and their arguments, the slave
// record, the port name, every failure on the opening path, the time-outs,
// CloseAll and unloading while connected.
#include <unistd.h>

#include <filesystem>

#include "tests/profibus/ProfibusFixture.h"

namespace profibus_test {
namespace {

namespace fs = std::filesystem;

TEST_F(ProfibusTest, OpenCallsTheDriverInOrderAndReachesConnected) {
  ASSERT_EQ(Lib.ConfigureProfibus(3, 0x107), 1);  // only the low byte reaches the driver
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);

  EXPECT_EQ(Driver.Get("DPInit"), 1);
  EXPECT_EQ(Driver.Get("InitBoard"), 0);
  EXPECT_EQ(Driver.PortName(), "COM3");
  EXPECT_EQ(Driver.Get("UserBoard"), 0);
  EXPECT_NE(Driver.Get("UserThreadId"), 0);
  const int64_t message = Driver.Get("UserMessage");
  EXPECT_GE(message, 0xC000);
  EXPECT_LE(message, 0xFFFF);
  EXPECT_EQ(Driver.Get("UserMask"), 5);
  EXPECT_EQ(Driver.Get("CommEnable"), 1);
  EXPECT_EQ(Driver.Get("OpenSlave"), 7);
  EXPECT_EQ(Driver.Get("OpenMode"), 0);
  // The notification (wParam 1) made the worker collect the driver's result.
  EXPECT_GE(Driver.Get("DPGetAsyncResult"), 1);
  EXPECT_EQ(Driver.Get("DPExit"), 0);

  // The slave's parameter record: fixed bytes, everything else 0.
  const TProfiSlaveRecord record = Driver.Record(Driver.OpenRecordFn);
  uint8_t expected[1312] = {};
  const uint8_t head[18] = {1, 0xF4, 0, 0, 0xE8, 0x03, 0, 0, 0x88, 16, 16, 0x37, 0, 0, 0, 15, 0, 0x3F};
  std::memcpy(expected, head, sizeof head);
  const uint8_t config[12] = {0x0B, 0x13, 0x10, 0x10, 0x10, 0x10, 0x23, 0x20, 0x20, 0x20, 0x20, 0x20};
  std::memcpy(expected + 264, config, sizeof config);
  for (size_t i = 0; i < sizeof expected; ++i) {
    ASSERT_EQ(record.Bytes[i], expected[i]) << "record byte " << i;
  }

  CloseAndWait();
  ExpectIdleSoon();
  EXPECT_EQ(Driver.Get("CommThreadRunning"), 0);

  // A new connection loads and starts the driver again.
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  EXPECT_EQ(Driver.Get("DPInit"), 2);
}

TEST_F(ProfibusTest, PortNameCarriesTheComNumberFrom1To254) {
  const struct {
    int comPort;
    const char* name;
  } cases[] = {{3, "COM3"}, {1, "COM1"}, {254, "COM254"}, {0, "COM"}, {255, "COM"}, {-1, "COM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comPort);
    ASSERT_EQ(Lib.ConfigureProfibus(c.comPort, 7), 1);
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
    EXPECT_EQ(Driver.PortName(), c.name);
    CloseAndWait();
    ExpectIdleSoon();
  }
}

TEST_F(ProfibusTest, DataOperationsWithoutConnectionAreRefusedAtOnce) {
  TProfiSlaveRecord record{};
  int32_t value = 5;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -2);
  EXPECT_EQ(Lib.WriteProfiBusData(&record), -2);
  EXPECT_EQ(Lib.WriteProfiBusRegister(1, 1), -2);
  EXPECT_EQ(Lib.ReadProfiBusRegister(1, &value), -2);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(Driver.Get("DPInit"), 0);
}

TEST_F(ProfibusTest, CloseWithoutConnectionReturnsToIdleAndLaterOpensWork) {
  EXPECT_EQ(Lib.CloseProfiConnection(), 1);
  ExpectIdleSoon();  // through the close state without a driver to close
  EXPECT_EQ(Driver.Get("DPExit"), 0);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
}

TEST_F(ProfibusTest, OpeningAnOpenConnectionStartsOverAndStaysUsable) {
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  EXPECT_EQ(Driver.Get("DPInit"), 2);
  EXPECT_EQ(Driver.Get("DPOpenSlave"), 2);
  EXPECT_EQ(Lib.WriteProfiBusRegister(5, 55), 1);
  EXPECT_EQ(Driver.Register(5), 55);
}

TEST_F(ProfibusTest, AnyMessageInTheQueueCountsAsTheSlaveOpen) {
  // The driver posts some other message instead of its notification.
  Driver.Set("OpenNoticeMessage", 0x0400);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  EXPECT_EQ(Driver.Get("DPGetAsyncResult"), 0);
}

// ---- Failures on the opening path: -1 after the 6 s wait, the driver closed
// as far as it was started, the worker idle again ----

struct OpenFailure {
  const char* name;
  const char* setting;  // driver setting that fails the step
  int64_t value;
  int64_t goodValue;
  int64_t expectedInits;
  int64_t expectedExits;  // DPExit calls: the failure path, and the extra one
                          // after a failed DPEnableCommThread
};

void PrintTo(const OpenFailure& f, std::ostream* os) { *os << f.name; }

class OpenFailureTest : public ProfibusTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, FailsWithMinus1ClosesTheDriverAndRecovers) {
  const OpenFailure& f = GetParam();
  Driver.Set(f.setting, f.value);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.OpenProfiConnection(), -1);
  EXPECT_GE(MsSince(start), 5000);
  EXPECT_EQ(Driver.Get("DPInit"), f.expectedInits);
  EXPECT_EQ(Driver.Get("DPExit"), f.expectedExits);
  EXPECT_EQ(Driver.Get("CommThreadRunning"), 0);
  ExpectIdleSoon();

  // With the fault gone the next open succeeds.
  Driver.Set(f.setting, f.goodValue);
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailureTest,
    ::testing::Values(OpenFailure{"DPInit", "InitResult", 3, 0, 1, 1},
                      OpenFailure{"DPSetUserMsg", "SetUserMsgResult", 1, 0, 1, 1},
                      OpenFailure{"DPEnableCommThread", "EnableCommThreadResult", 2, 0, 1, 2},
                      OpenFailure{"DPOpenSlaveNot20", "OpenSlaveResult", 21, 20, 1, 1},
                      // 20 in the low 16 bits is what counts: this one is 21.
                      OpenFailure{"DPOpenSlaveLow16Not20", "OpenSlaveResult", 0x10015, 20, 1, 1},
                      // No message within 3 s of opening the slave.
                      OpenFailure{"NoNotification", "OpenNotice", 0, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfibusTest, OpenSlaveAnswerCountsByItsLow16Bits) {
  Driver.Set("OpenSlaveResult", 0x70014);
  EXPECT_EQ(Lib.OpenProfiConnection(), 14);
}

TEST_F(ProfibusTest, MissingDriverFileFailsTheOpenAndTheWorkerReturnsToIdle) {
  const fs::path empty = fs::temp_directory_path() / ("wux-profi-empty-" + std::to_string(getpid()));
  fs::create_directories(empty);
  ASSERT_EQ(Lib.SetDllPath(empty.c_str()), 1);
  EXPECT_EQ(Lib.OpenProfiConnection(), -1);
  ExpectIdleSoon();
  EXPECT_EQ(Driver.Get("DPInit"), 0);
  // The right folder again: the next open loads the driver.
  ASSERT_EQ(Lib.SetDllPath(kDriverDir.c_str()), 1);
  EXPECT_EQ(Lib.OpenProfiConnection(), 14);
  fs::remove_all(empty);
}

class MissingEntryPointTest : public ProfibusTest {
 protected:
  void SetUp() override { LoadBoth(kNoAsyncDriverDir); }
};

TEST_F(MissingEntryPointTest, DriverWithoutDPGetAsyncResultFailsTheLoad) {
  EXPECT_EQ(Lib.OpenProfiConnection(), -1);
  ExpectIdleSoon();
  EXPECT_EQ(Driver.Get("DPInit"), 0);
  // The close state calls the driver's DPExit, which it did find.
  EXPECT_EQ(Driver.Get("DPExit"), 1);
}

// ---- Stopping the worker ----

TEST_F(ProfibusTest, AfterCloseAllNothingIsServedAnyMore) {
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  EXPECT_EQ(Lib.CloseAll(), 1);
  workerStopped = true;
  // The worker has stopped in the connected state: the exchange waits its
  // 10 s and fails instead of handing back old bytes.
  TProfiSlaveRecord record{};
  record.Bytes[ProfiRecord::InputLength] = 0x55;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -1);
  EXPECT_GE(MsSince(start), 9000);
  EXPECT_LT(MsSince(start), 14000);
  EXPECT_EQ(record.Bytes[ProfiRecord::InputLength], 0x55);
  EXPECT_EQ(Driver.Get("DPReadSlaveData"), 0);
  // Nothing opens any more.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.OpenProfiConnection(), -1);
  EXPECT_GE(MsSince(start), 5000);
}

// Unloading the library while connected: the driver file (loaded once per
// open) is freed for good and the worker thread stops within the unload's
// bound. Returns the stand-in's unload report.
std::string UnloadWhileConnected(ComLib& lib, SimDriver& driver) {
  EXPECT_EQ(lib.OpenProfiConnection(), 14);
  EXPECT_EQ(lib.OpenProfiConnection(), 14);  // the driver file loaded twice
  const fs::path report =
      fs::temp_directory_path() / ("wux-profi-unload-" + std::to_string(getpid()) + ".txt");
  fs::remove(report);
  EXPECT_EQ(driver.UnloadReportFn(report.c_str()), 0);
  driver.Unload();  // from here on only the library holds the driver

  EXPECT_LT(lib.Unload(), 2000);
  const std::string driverPath = kDriverDir + "/prof_dp.so";
  EXPECT_EQ(dlopen(driverPath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "driver still loaded";
  const std::string line = UnloadReportLine(report);
  fs::remove(report);
  return line;
}

TEST_F(ProfibusTest, UnloadWhileConnectedFreesTheDriverAndStopsTheWorker) {
  const std::string report = UnloadWhileConnected(Lib, Driver);
  EXPECT_FALSE(report.empty()) << "the driver was not unloaded";
}

// The driver is closed (DPExit, which stops its communication thread) before
// it is freed: the unload path stops the worker first, then closes and frees
// the driver.
TEST_F(ProfibusTest, UnloadWhileConnectedClosesTheDriverBeforeFreeingIt) {
  EXPECT_EQ(UnloadWhileConnected(Lib, Driver), "DPExit 1 CommThreadRunning 0");
}

TEST_F(ProfibusTest, UnloadWithoutConnectionNeverLoadsTheDriver) {
  Driver.Unload();
  Lib.Unload();
  const std::string driverPath = kDriverDir + "/prof_dp.so";
  EXPECT_EQ(dlopen(driverPath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// With no SetDllPath the driver is looked for beside the library's own file.
TEST(ProfibusDriverFolder, DefaultsToTheLibrarysOwnFolder) {
  const fs::path dir = fs::temp_directory_path() / ("wux-profi-libdir-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(kComLibPath, dir / "Wux_Com_control.so", fs::copy_options::overwrite_existing);
  fs::copy_file(kDriverDir + "/prof_dp.so", dir / "prof_dp.so", fs::copy_options::overwrite_existing);
  {
    SimDriver driver;
    ComLib lib;
    ASSERT_TRUE(driver.Load(dir.string())) << dlerror();
    ASSERT_TRUE(lib.Load((dir / "Wux_Com_control.so").string())) << lib.Error();
    ASSERT_EQ(lib.ConfigureProfibus(4, 9), 1);
    EXPECT_EQ(lib.OpenProfiConnection(), 14);
    EXPECT_EQ(driver.PortName(), "COM4");
    EXPECT_EQ(driver.Get("OpenSlave"), 9);
    lib.Unload();
    driver.Unload();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace profibus_test
