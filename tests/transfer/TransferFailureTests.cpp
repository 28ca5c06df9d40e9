// How a transfer ends: a register that cannot be read stops it before safe
// mode with nothing written; a module register write or an ePLC program that
// the motor refuses stops it at once; the flash check fails only when the
// check register rose, its read follows the flash write at once and only a
// good check is followed by the 3 s pause; and every path from the header on
// closes the port.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <filesystem>

#include "tests/transfer/LoaderOnLine.h"

namespace transfer_test {
namespace {

struct FailureCase {
  const char* name;
  Line line;
  const char* motorType;
  const char* moduleType;
  std::vector<Record> records;
  bool eplc;  // the file carries an ePLC program
  bool flash;
  void (*fault)(RegisterFaults&, wuxsim::EplcHandler&);
  std::vector<std::string> trace;  // everything that reaches the motor
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Failure : public LoaderOnLine, public ::testing::WithParamInterface<FailureCase> {
 protected:
  Failure() : LoaderOnLine(GetParam().line) {}
};

// Each failure ends the transfer with -2 where it happens: nothing after it
// reaches the motor, and the port is closed.
TEST_P(Failure, EndsTheTransferWhereItHappens) {
  const FailureCase& c = GetParam();
  c.fault(*registerFaults, *eplc);
  Connect();
  if (line == Line::Serial) {
    ASSERT_TRUE(PortHeld());
  }
  SetupFile file = File(c.motorType, c.moduleType, c.records);
  if (c.eplc) file.Eplc = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(Transfer(file, c.flash), -2);
  EXPECT_EQ(Trace(), c.trace);
  if (line == Line::Serial) {
    EXPECT_TRUE(PortFree());
  }
}

// 393216 is 0x60000 and 458752 0x70000: module registers, after 20 in text order.
INSTANTIATE_TEST_SUITE_P(
    Failures, Failure,
    ::testing::Values(
        FailureCase{"RegisterRead", Line::Serial, "80", "0", {{10, 1}, {20, 2}, {30, 3}}, true, false,
                    [](RegisterFaults& f, wuxsim::EplcHandler&) { f.BrokenReads = {20}; },
                    {"native read 10", "native read 20 x10"}},
        FailureCase{"ModuleRegisterRead", Line::Serial, "80", "52", {{20, 1}, {70000, 2}, {30, 3}}, true, false,
                    [](RegisterFaults& f, wuxsim::EplcHandler&) { f.BrokenModuleReads = {70000}; },
                    {"native read 20", "module read 70000"}},
        FailureCase{"ModuleRegisterWriteOverSerial", Line::Serial, "80", "52",
                    {{0x60000, 0x55, 0, 7}, {0x70000, 1, 0, 7}, {20, 5}}, true, false,
                    [](RegisterFaults& f, wuxsim::EplcHandler&) { f.RefusedModuleWrites = {0x60000}; },
                    {"module read 393216", "module read 458752", "native read 20", "command entersafemode",
                     "native write 20", "module write 393216 x10"}},
        FailureCase{"ModuleRegisterWriteOverUdp", Line::Udp, "80", "52",
                    {{0x60000, 0x55, 0, 7}, {0x70000, 1, 0, 7}, {20, 5}}, true, true,
                    [](RegisterFaults& f, wuxsim::EplcHandler&) { f.RefusedModuleWrites = {0x60000}; },
                    {"module read 393216", "module read 458752", "native read 20", "command entersafemode",
                     "native write 20", "module write 393216 x10"}},
        FailureCase{"EplcProgram", Line::Serial, "80", "0", {{20, 5}}, true, true,
                    [](RegisterFaults&, wuxsim::EplcHandler& e) { e.RefuseBlock = 0; },
                    {"native read 20", "command entersafemode", "native write 20", "eplc command 2",
                     "eplc command 7", "eplc block 0"}},
        // Motor class 3 skips registers 513 to 65535 only: 512 is read, and
        // as a number beyond the native protocol's its read fails.
        FailureCase{"Class3Register512", Line::Serial, "5", "0", {{20, 1}, {512, 2}}, false, false,
                    [](RegisterFaults&, wuxsim::EplcHandler&) {}, {"native read 20"}},
        // Up to 65535 a register is read as a motor register, 65535 too.
        FailureCase{"Register65535", Line::Serial, "80", "0", {{20, 1}, {65535, 2}}, false, false,
                    [](RegisterFaults&, wuxsim::EplcHandler&) {}, {"native read 20"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  // Writes the file to transfer into the folder and returns its path.
  std::string (*file)(const std::string& folder);
  int result;
  bool portClosed;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class TransferEnd : public LoaderOnLine, public ::testing::WithParamInterface<EndCase> {};

// The port stays open between the loader's calls; a transfer closes it
// whichever way it ends once the file is there, a rejected header included.
TEST_P(TransferEnd, ClosesThePortOnceTheFileIsThere) {
  const EndCase& c = GetParam();
  Connect();
  ASSERT_TRUE(PortHeld());
  EXPECT_EQ(libs.wTransferFile(Wide(c.file(dir.Path())), false, false), c.result);
  EXPECT_EQ(PortFree(), c.portClosed);
  EXPECT_EQ(PortHeld(), !c.portClosed);
  if (c.result != 1) {
    EXPECT_TRUE(Trace().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TransferEnd,
    ::testing::Values(
        EndCase{"Done",
                [](const std::string& folder) { return WriteSetupFile(folder + "/a.qvm", File("80", "0", {{20, 5}})); },
                1, true},
        EndCase{"VersionRejected",
                [](const std::string& folder) {
                  SetupFile old = File("80", "0", {{20, 5}});
                  old.KelvarVersion = "1.08.059";
                  return WriteSetupFile(folder + "/old.qvm", old);
                },
                INT_MIN + 3, true},
        EndCase{"EmptyFile",
                [](const std::string& folder) {
                  WriteFile(folder + "/empty.qvm", "");
                  return folder + "/empty.qvm";
                },
                INT_MIN + 1, true},
        EndCase{"MissingFile", [](const std::string& folder) { return folder + "/missing.qvm"; }, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Not connected: the registers are read all the same (the read opens the
// port, which stays open between calls), then the transfer ends with 3 and
// closes the port.
TEST_F(LoaderOnLine, NotConnectedStillClosesThePort) {
  namespace fs = std::filesystem;
  fs::rename(dir / "COM4", dir / "COM4.away");
  EXPECT_EQ(libs.Configure(4), -2);  // no line to open
  fs::rename(dir / "COM4.away", dir / "COM4");
  motor.Start();
  EXPECT_EQ(Transfer(File("80", "0", {{20, 5}})), 3);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"native read 20"}));
  EXPECT_TRUE(PortFree());
}

// An error inside the transfer (here the debug dump that cannot be written)
// closes the port, and the export reports it as a communication failure.
TEST_F(LoaderOnLine, ErrorInsideTheTransferClosesThePortFirst) {
  Connect();
  std::filesystem::create_directory(dir / "tx_buffer.txt");
  setenv("QFDebug", "1", 1);
  EXPECT_EQ(Transfer(File("80", "0", {{20, 5}})), -2);
  unsetenv("QFDebug");
  EXPECT_EQ(Trace(), (std::vector<std::string>{"native read 20"}));
  EXPECT_TRUE(PortFree());
}

struct FlashCheckCase {
  const char* name;
  const char* motorType;
  int checkRegister;
  int32_t start;  // the register's value before the transfer (class 3 primes 242 with 42)
  int step;       // its change with the flash save
  int result;
  bool checked = true;  // false: the motor class reads no check register
};
void PrintTo(const FlashCheckCase& c, std::ostream* out) { *out << c.name; }

class FlashCheckDirection : public LoaderOnLine, public ::testing::WithParamInterface<FlashCheckCase> {};

// The check fails only when the register reads higher after the flash write
// (a signed compare). The check read follows the flash write's acknowledgement
// at once; a good check (or a flash write without a check) is followed by the
// 3 s settle pause, a failed check is not.
TEST_P(FlashCheckDirection, FailsOnlyWhenTheRegisterRose) {
  const FlashCheckCase& c = GetParam();
  motor.SetRegister(c.checkRegister, c.start);
  commandFaults->CheckRegister = c.checkRegister;
  commandFaults->CheckStep = c.step;
  Connect();
  EXPECT_EQ(Transfer(File(c.motorType, "0", {{20, 5}}), true), c.result);
  const std::vector<Arrival> arrivals = Arrivals();
  ASSERT_GE(arrivals.size(), 2u);
  const Arrival& last = arrivals.back();
  const Arrival& flash = c.checked ? arrivals[arrivals.size() - 2] : last;
  EXPECT_EQ(flash.Request.Kind, "writeflash");
  if (c.checked) {
    EXPECT_EQ(last.Request.Kind, "read");
    EXPECT_EQ(last.Request.Register, c.checkRegister);
  }
  EXPECT_LT(MsBetween(flash.At, last.At), 1500);
  const int64_t pause = MsBetween(last.At, Ended);
  if (c.result == 1) {
    EXPECT_GE(pause, 2900);
    EXPECT_LE(pause, 6000);
  } else {
    EXPECT_LT(pause, 2500);
  }
  EXPECT_TRUE(PortFree());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FlashCheckDirection,
    ::testing::Values(FlashCheckCase{"Class1Fell", "80", 202, 5, -1, 1},
                      FlashCheckCase{"Class1Steady", "80", 202, 5, 0, 1},
                      FlashCheckCase{"Class1RoseFromMinusOneToZero", "80", 202, -1, 1, 8888},
                      FlashCheckCase{"Class3Fell", "5", 242, 0, -1, 1},
                      FlashCheckCase{"Class3Rose", "5", 242, 0, 1, 8888},
                      FlashCheckCase{"Class0RoseUnchecked", "64", 202, 5, 1, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
