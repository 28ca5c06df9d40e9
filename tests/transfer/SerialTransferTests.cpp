// Whole transfers through the console program over a pseudo-terminal: the
// write rules for the link registers (baud rate and address change the line
// mid-transfer), the 16-bit rules, module registers over a serial link, the
// ePLC program and the flash step with its check register.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/EplcHandler.h"
#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

using Write = TestMotor::Write;

class SerialTransfer : public ::testing::Test {
 protected:
  SerialTransfer() : motor(TestMotor::Link::Pty, dir / "COM4") {
    InstallProgram(dir.Path());
    motor.Device.SetAddress(1);
  }
  // Runs the program on the setup file; returns its exit status.
  ProgramRun Transfer(const SetupFile& file, bool flash = false) {
    WriteSetupFile(dir / "setup.qvm", file);
    motor.Start();
    std::vector<std::string> args{"setup.qvm", "4"};
    if (flash) args.push_back("1");
    ProgramRun run = RunProgram(dir / "QvmFileLoader", args, {"WUX_COM_DIR=" + dir.Path()});
    motor.Device.Stop();
    return run;
  }
  TempDir dir;
  TestMotor motor;
};

// Motor type 80 (32-bit rules, link registers): the baud-rate register moves
// the line to its rate and the address register moves every later call.
TEST_F(SerialTransfer, LinkRegistersChangeBaudRateAndAddressMidTransfer) {
  const ProgramRun run = Transfer(File("80", "0", {{10, 9}, {146, 3}, {150, 7}, {200, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.NativeWrites(), (std::vector<Write>{{255, 10, 9, 4, B19200},
                                                      {255, 146, 3, 4, B19200},
                                                      {255, 150, 7, 4, B57600},
                                                      {7, 200, 5, 4, B57600}}));
  const auto leave = motor.Requests("command", "exitsafemode");
  ASSERT_EQ(leave.size(), 1u);
  EXPECT_EQ(leave[0].Address, 7);
  EXPECT_EQ(motor.Device.Address(), 7);
}

// An Ethernet module keeps the line at index 1 (19200) whatever the file says.
TEST_F(SerialTransfer, EthernetModuleKeepsBaudIndexOne) {
  const ProgramRun run = Transfer(File("80", "53", {{146, 3}, {150, 7}, {200, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.NativeWrites(), (std::vector<Write>{{255, 146, 1, 4, B19200},
                                                      {255, 150, 7, 4, B19200},
                                                      {7, 200, 5, 4, B19200}}));
}

// Out-of-range index: written as 1.
TEST_F(SerialTransfer, BaudIndexOutOfRangeBecomesOne) {
  const ProgramRun run = Transfer(File("80", "0", {{146, 9}, {200, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.NativeWrites(), (std::vector<Write>{{255, 146, 1, 4, B19200}, {255, 200, 5, 4, B19200}}));
}

// Motor type 64: word registers. The first state of a register decides the
// width: a mask below 0x10000 gives a 16-bit write, where the baud index is
// taken even with an Ethernet module.
TEST_F(SerialTransfer, WordRegistersFollowTheFirstStatesMask) {
  motor.Device.SetRegister(30, 0xFFFF);
  const ProgramRun run = Transfer(File("64", "53", {{146, 3, 0, 15, 0xFFFF},
                                                    {20, 0x12345678},
                                                    {30, 0x1200, 8, 15, 0xFF00},
                                                    {150, 0x10007, 0, 15, 0xFFFF},
                                                    {200, -1, 0, 15, 0xFFFF}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.NativeWrites(), (std::vector<Write>{{255, 146, 3, 2, B19200},
                                                      {255, 150, 7, 2, B57600},
                                                      {7, 20, 0x12345678, 4, B57600},
                                                      {7, 200, 0xFFFF, 2, B57600},
                                                      {7, 30, 0x12FF, 2, B57600}}));
}

// Motor types without link registers write 146 and 150 like any other register.
TEST_F(SerialTransfer, NoLinkRegistersMeansPlainWrites) {
  const ProgramRun run = Transfer(File("12", "0", {{146, 3}, {150, 7}, {200, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.NativeWrites(), (std::vector<Write>{{255, 146, 3, 4, B19200},
                                                      {255, 150, 7, 4, B19200},
                                                      {255, 200, 5, 4, B19200}}));
}

TEST_F(SerialTransfer, WordRegistersWithoutLinkRegisters) {
  const ProgramRun run = Transfer(File("2", "0", {{146, 3, 0, 15, 0xFFFF}, {150, 7, 0, 15, 0xFFFF}, {20, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.NativeWrites(), (std::vector<Write>{{255, 146, 3, 2, B19200},
                                                      {255, 150, 7, 2, B19200},
                                                      {255, 20, 5, 4, B19200}}));
}

// Module registers over a serial link: with an Ethernet module they are
// written, the IP settings only when allowed (never from the console
// program); with another module nothing is written and nothing fails.
TEST_F(SerialTransfer, ModuleRegistersBySerialLinkAndModuleType) {
  motor.SetModule(0x30000, 0x7F000001);
  motor.SetModule(0x60000, 0x01020304);
  const ProgramRun run = Transfer(File("80", "52", {{0x30000, 0x0300087F}, {0x60000, 0x55, 0, 7}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  const auto writes = motor.Requests("module", "write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Register, 0x60000);
  EXPECT_EQ(motor.Module(0x60000), 0x55020304);  // the field in host order is the low byte
  EXPECT_EQ(motor.Module(0x30000), 0x7F000001);
}

TEST_F(SerialTransfer, ModuleRegistersSkippedWithoutEthernetModule) {
  motor.SetModule(0x60000, 0x01020304);
  const ProgramRun run = Transfer(File("80", "0", {{0x60000, 0x55, 0, 7}, {20, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(motor.Requests("module", "read").size(), 1u);
  EXPECT_TRUE(motor.Requests("module", "write").empty());
  EXPECT_EQ(motor.Device.Register(20), 5);
}

TEST_F(SerialTransfer, EplcProgramIsSentInSafeMode) {
  SetupFile file = File("80", "0", {{20, 5}});
  for (int i = 0; i < 200; ++i) file.Eplc.push_back(static_cast<uint8_t>(i));
  const ProgramRun run = Transfer(file);
  EXPECT_EQ(run.Status, 1) << run.Output;
  const auto program = motor.Device.With([](wuxsim::DeviceState& s) { return s.Blobs[wuxsim::EplcHandler::ProgramKey]; });
  ASSERT_EQ(program.size(), 256u);  // the last block padded to 128 bytes
  EXPECT_TRUE(std::equal(file.Eplc.begin(), file.Eplc.end(), program.begin()));
  const auto log = motor.Device.Requests();
  size_t write = 0, block = 0, leave = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].Kind == "write" && write == 0) write = i;
    if (log[i].Kind == "block" && block == 0) block = i;
    if (log[i].Kind == "exitsafemode") leave = i;
  }
  EXPECT_LT(write, block);
  EXPECT_LT(block, leave);
}

TEST_F(SerialTransfer, EmptyEplcProgramSendsNothing) {
  const ProgramRun run = Transfer(File("80", "0", {{20, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_TRUE(motor.Requests("eplc").empty());
}

struct FlashCase {
  const char* name;
  const char* motorType;
  int risingRegister;  // 0: the check register stays
  int status;          // exit status
  std::vector<int> checkReads;
};
void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.name; }

class FlashCheck : public SerialTransfer, public ::testing::WithParamInterface<FlashCase> {};

// Classes 1 and 3 compare the check register before and after the save
// (class 3 primes 242 with 42 first); classes 0 and 2 do not look.
TEST_P(FlashCheck, ComparesTheCheckRegister) {
  const FlashCase& c = GetParam();
  motor.Faults->CheckRegister = c.risingRegister;
  const ProgramRun run = Transfer(File(c.motorType, "0", {{20, 5}}), true);
  EXPECT_EQ(run.Status, c.status) << run.Output;
  std::vector<int> reads;
  for (const auto& r : motor.Requests("native", "read")) {
    if (r.Register == 202 || r.Register == 242) reads.push_back(static_cast<int>(r.Register));
  }
  EXPECT_EQ(reads, c.checkReads);
  EXPECT_EQ(motor.Requests("command", "writeflash").size(), 1u);
  EXPECT_TRUE(motor.Requests("command", "exitsafemode").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Classes, FlashCheck,
    ::testing::Values(FlashCase{"Class1Steady", "80", 0, 1, {202, 202}},
                      FlashCase{"Class1Rising", "80", 202, 184, {202, 202}},  // 8888
                      FlashCase{"Class3Steady", "5", 0, 1, {242, 242}},
                      FlashCase{"Class3Rising", "5", 242, 184, {242, 242}},
                      FlashCase{"Class0NotChecked", "64", 202, 1, {}},
                      FlashCase{"Class2NotChecked", "2", 202, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialTransfer, Class3PrimesItsCheckRegister) {
  const ProgramRun run = Transfer(File("5", "0", {{20, 5}}), true);
  EXPECT_EQ(run.Status, 1) << run.Output;
  const auto writes = motor.NativeWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].Register, 242);
  EXPECT_EQ(writes[1].Value, 42);
}

TEST_F(SerialTransfer, FlashNeverAcknowledgedFailsAfterThreeAttempts) {
  motor.Faults->Refused = {0x56};
  const ProgramRun run = Transfer(File("80", "0", {{20, 5}}), true);
  EXPECT_EQ(run.Status, 8888 & 0xFF) << run.Output;
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 8888 : Failed");
  EXPECT_EQ(motor.Requests("command", "writeflash").size(), 3u);
}

// Safe mode never acknowledged: the writes go ahead after 20 s, and the flash
// step gives up after 15 s more with 9999.
TEST_F(SerialTransfer, SafeModeNeverAcknowledgedTimesOut) {
  motor.Faults->Refused = {0x54};
  const ProgramRun run = Transfer(File("80", "0", {{20, 5}}), true);
  EXPECT_EQ(run.Status, 9999 & 0xFF) << run.Output;
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 9999 : Failed");
  EXPECT_EQ(motor.Device.Register(20), 5);
  EXPECT_TRUE(motor.Requests("command", "writeflash").empty());
}

// Leaving safe mode never acknowledged still ends the transfer as done.
TEST_F(SerialTransfer, LeavingSafeModeNeverAcknowledgedStillPasses) {
  motor.Faults->Refused = {0x55};
  const ProgramRun run = Transfer(File("80", "0", {{20, 5}}));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_GT(motor.Requests("command", "exitsafemode").size(), 1u);
}

}  // namespace
}  // namespace transfer_test
