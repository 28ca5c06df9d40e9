// Transfers through the loader library loaded with dlopen, as the console
// program loads it, over UDP to the simulated motor (and over a
// pseudo-terminal where the link kind matters): the read and merge passes,
// the text-order sort and its debug dump, module registers with the IP
// settings held back until the flash step and the reconnection to the new
// address, and the link test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "tests/support/OwnAddress.h"
#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

// Each test talks to addresses of its own network: <own net>.<n>.1 and .2.
std::string Address(int n, int host = 1) {
  return wuxtest::OwnAddress(std::to_string(n) + "." + std::to_string(host));
}

class UdpTransfer : public ::testing::Test {
 protected:
  explicit UdpTransfer(int n) : net(n), motor(TestMotor::Link::Udp, Address(n)), libs(LoadLibraries()) {
    libs.SetComDLL(libs.Com);
  }
  int Connect() {
    motor.Start();
    return libs.ConfigureEthernet(Wide(Address(net)), L"");
  }
  int Transfer(const SetupFile& file, bool flash = false, bool writeIp = false) {
    const std::string path = WriteSetupFile(dir / "setup.qvm", file);
    return libs.wTransferFile(Wide(path), flash, writeIp);
  }
  int net;
  TempDir dir;
  TestMotor motor;
  Libraries libs;
};

struct MergeCase {
  const char* name;
  int32_t current;
  std::vector<Record> records;  // all for register 20
  int32_t merged;
};
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class Merge : public UdpTransfer, public ::testing::WithParamInterface<MergeCase> {
 protected:
  Merge() : UdpTransfer(10 + static_cast<int>(GetParamIndex())) {}
  static size_t GetParamIndex();
};

const MergeCase MergeCases[] = {
    // Two fields of one register, merged one after the other into one read value.
    {"TwoFieldsOneRead", 0xFFFF, {{20, 0x5, 0, 3}, {20, 0x300, 8, 11}}, 0xF3F5},
    {"BitsFourToSeven", -1, {{20, 0x50, 4, 7}}, static_cast<int32_t>(0xFFFFFF5F)},
    {"BitThreeToThirtyOne", 0xFF, {{20, 0x10, 3, 31}}, 0x17},
    {"SingleBitReplacesTheWholeValue", 0xFFFF, {{20, 0x20, 5, 5}}, 0x20},
    {"ExplicitMaskOverriddenByBitsZeroToThirtyOne", 0xFFFF, {{20, 0x1200, 0, 31, 0xFF00}}, 0x1200},
    {"ExplicitMask", 0xFFFF, {{20, 0x1200, 8, 15, 0xFF00}}, 0x12FF},
    {"ValueBitsOutsideTheFieldAreSetToo", 0xF0F0, {{20, 0x35, 0, 3}}, 0xF0F5},
};

size_t Merge::GetParamIndex() {
  const std::string name = GetParam().name;
  for (size_t i = 0; i < std::size(MergeCases); ++i) {
    if (name == MergeCases[i].name) return i;
  }
  return 0;
}

TEST_P(Merge, MergesIntoTheValueRead) {
  const MergeCase& c = GetParam();
  motor.Device.SetRegister(20, c.current);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("80", "0", c.records)), 1);
  EXPECT_EQ(motor.Device.Register(20), c.merged);
  int reads = 0;
  for (const auto& r : motor.Requests("native", "read")) reads += r.Register == 20;
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(motor.NativeWrites().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Examples, Merge, ::testing::ValuesIn(MergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class UdpTransferAt : public UdpTransfer {
 protected:
  UdpTransferAt() : UdpTransfer(NetOf(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  static int NetOf(const std::string& test) {
    static const char* tests[] = {"Class3SkipsRegisters513To65535", "ModuleValuesAreByteSwapped",
                                  "DebugDumpInTextOrder", "IpSettingsHeldUntilFlashThenReconnect",
                                  "IpSettingsHeldWithoutFlash", "FlashWithoutHeldAddressKeepsTheModuleAddress",
                                  "MotorAddressKeptByEthernetConnect", "NegativeMotorTypeFallsBackWithoutSelection",
                                  "FailedReconnectionEndsWithCommError"};
    for (int i = 0; i < static_cast<int>(std::size(tests)); ++i) {
      if (test == tests[i]) return 30 + i;
    }
    return 29;
  }
};

TEST_F(UdpTransferAt, Class3SkipsRegisters513To65535) {
  motor.SetModule(65536, 0x01000000);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("5", "0", {{100, 1}, {513, 2}, {65535, 3}, {65536, 4}})), 1);
  std::vector<int64_t> native;
  for (const auto& r : motor.Requests("native")) native.push_back(r.Register);
  EXPECT_EQ(native, (std::vector<int64_t>{1, 100, 100}));  // link poll, read, write
  const auto module = motor.Requests("module");
  ASSERT_EQ(module.size(), 2u);
  EXPECT_EQ(module[0].Kind, "read");
  EXPECT_EQ(module[1].Kind, "write");
  EXPECT_EQ(module[1].Register, 65536);
}

// Module values arrive most significant byte first and are held byte-swapped.
TEST_F(UdpTransferAt, ModuleValuesAreByteSwapped) {
  motor.SetModule(70000, 0x11223344);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("80", "0", {{70000, 0x55, 0, 7}})), 1);
  EXPECT_EQ(motor.Module(70000), 0x55223344);
}

TEST_F(UdpTransferAt, DebugDumpInTextOrder) {
  for (int r : {2, 10, 20, 100, 101}) motor.Device.SetRegister(r, r);
  ASSERT_EQ(Connect(), 1);
  setenv("QFDebug", "", 1);
  EXPECT_EQ(Transfer(File("80", "0", {{2, 2}, {10, 7}, {146, 3}, {20, 0x100, 8, 8}, {100, 1}, {101, -5}})), 1);
  unsetenv("QFDebug");
  EXPECT_EQ(ReadFile(dir / "tx_buffer.txt"),
            "10=7\r\n100=1\r\n101=-5\r\n146=3\r\n2=2\r\n20=256\r\n");
  std::vector<int> order;
  for (const auto& w : motor.NativeWrites()) order.push_back(w.Register);
  EXPECT_EQ(order, (std::vector<int>{10, 100, 101, 146, 2, 20}));
}

// Address(n, host) as the module register's host-order value: the
// address's bytes from the least significant one.
int32_t IpValue(int n, int host) { return 127 | (wuxtest::OwnNetNumber() << 8) | (n << 16) | (host << 24); }

// Over UDP the IP settings wait for the flash step; then the module gets
// them with its store command, and the loader reconnects to the new address.
TEST_F(UdpTransferAt, IpSettingsHeldUntilFlashThenReconnect) {
  TestMotor moved(TestMotor::Link::Udp, Address(net, 2));
  moved.Start();
  ASSERT_EQ(Connect(), 1);
  const int32_t ip = IpValue(net, 2);
  const int32_t mask = static_cast<int32_t>(0x00FFFFFF);
  const int32_t gateway = IpValue(net, 254);
  const int32_t network = 0x7F000000 | (wuxtest::OwnNetNumber() << 16) | (net << 8);
  EXPECT_EQ(Transfer(File("80", "52", {{0x30000, ip}, {0x40000, mask}, {0x50000, gateway}, {0x60000, 77}}), true),
            1);
  std::vector<std::pair<int64_t, int64_t>> writes;
  for (const auto& r : motor.Requests("module", "write")) writes.emplace_back(r.Register, r.Value);
  EXPECT_EQ(writes, (std::vector<std::pair<int64_t, int64_t>>{{0x60000, 0x4D000000},
                                                              {0x30000, network | 2},
                                                              {0x40000, static_cast<int32_t>(0xFFFFFF00)},
                                                              {0x50000, network | 0xFE},
                                                              {0x2000000, 16}}));
  // The flash step's safe mode and save go to the new address.
  EXPECT_TRUE(motor.Requests("command", "writeflash").empty());
  EXPECT_EQ(moved.Requests("command", "writeflash").size(), 1u);
  EXPECT_EQ(moved.Requests("native", "read").front().Register, 1);  // the link poll
}

// A module that does not answer properly at its new address: the transfer
// ends with -2 and nothing more is sent.
TEST_F(UdpTransferAt, FailedReconnectionEndsWithCommError) {
  TestMotor moved(TestMotor::Link::Udp, Address(net, 2));
  wuxsim::FaultKnobs garbled;
  garbled.CorruptIndex = 0;
  moved.Device.SetFaults(garbled);
  moved.Start();
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("80", "52", {{0x30000, IpValue(net, 2)}}), true), -2);
  EXPECT_EQ(moved.Requests("native", "read").size(), 51u * 10u);  // the whole link poll
  EXPECT_TRUE(moved.Requests("command").empty());
  EXPECT_TRUE(motor.Requests("command", "writeflash").empty());
  EXPECT_EQ(motor.Requests("module", "write").back().Register, 0x2000000);
}

TEST_F(UdpTransferAt, IpSettingsHeldWithoutFlash) {
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("80", "52", {{0x30000, IpValue(net, 2)}, {0x60000, 77}})), 1);
  const auto writes = motor.Requests("module", "write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Register, 0x60000);
  EXPECT_EQ(motor.Requests("command", "exitsafemode").size(), 1u);
}

// A flash transfer that never held an IP address leaves the module's address
// alone (0.0.0.0 would make it unreachable) and stays on the link it has.
TEST_F(UdpTransferAt, FlashWithoutHeldAddressKeepsTheModuleAddress) {
  motor.SetModule(0x30000, 0x7F080000);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("80", "52", {{20, 5}}), true), 1);
  std::vector<int64_t> writes;
  for (const auto& r : motor.Requests("module", "write")) writes.push_back(r.Register);
  EXPECT_EQ(writes, (std::vector<int64_t>{0x2000000}));
  EXPECT_EQ(motor.Module(0x30000), 0x7F080000);
  EXPECT_EQ(motor.Requests("command", "writeflash").size(), 1u);
}

// The Ethernet connect polls address 255 and leaves the motor address of the
// writes as it was.
TEST_F(UdpTransferAt, MotorAddressKeptByEthernetConnect) {
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(Transfer(File("80", "0", {{20, 5}})), 1);
  const auto writes = motor.NativeWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Address, 255);
}

// A negative motor type (readable only where the header's key is written in
// another case, which the body parser passes by) counts as type 80, class 1,
// without a new type selection: the communication library keeps the protocol
// variant of the transfer before (motor type 64: ePLC blocks unpadded), and
// the flash step checks register 202.
TEST_F(UdpTransferAt, NegativeMotorTypeFallsBackWithoutSelection) {
  ASSERT_EQ(Connect(), 1);
  SetupFile file = File("64", "0", {{20, 5}});
  file.Eplc = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(Transfer(file), 1);
  file.MotorType = "-1";
  const std::string path = WriteSetupFile(dir / "negative.qvm", file);
  std::string text = ReadFile(path);
  text.replace(text.find("[Motor type:"), 12, "[motor type:");
  WriteFile(path, text);
  motor.Device.ClearRequests();
  EXPECT_EQ(libs.wTransferFile(Wide(path), true, false), 1);
  const auto blocks = motor.Requests("eplc", "block");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Width, 10);
  int checkReads = 0;
  for (const auto& r : motor.Requests("native", "read")) checkReads += r.Register == 202;
  EXPECT_EQ(checkReads, 2);
}

// Without a bound communication library nothing can be transferred.
TEST(UnboundLoaderTest, TransferWithoutComLibraryFails) {
  TempDir dir;
  Libraries libs = LoadLibraries();
  SetupFile file;
  file.Records = {{20, 5}};
  EXPECT_EQ(libs.wTransferFile(Wide(WriteSetupFile(dir / "setup.qvm", file)), false, false), -2);
}

// The loader bound to the communication library and configured for a serial
// line, COM4 in the test's own folder.
class SerialLinkTest : public ::testing::Test {
 protected:
  SerialLinkTest() { libs.SetComDLL(libs.Com); }
  // Starts a motor on COM4 and configures the loader's link to it.
  void Connect() {
    motor = std::make_unique<TestMotor>(TestMotor::Link::Pty, dir / "COM4");
    motor->Start();
    ASSERT_EQ(libs.Configure(4), 1);
  }
  wuxtest::ComDir dir{"wux-transfer-"};
  Libraries libs = LoadLibraries();
  std::unique_ptr<TestMotor> motor;
};

// Not connected: the registers are read all the same, then the transfer
// ends with 3 and nothing is written.
TEST_F(SerialLinkTest, NotConnectedReadsThenStopsWithoutWriting) {
  EXPECT_EQ(libs.Configure(4), -2);  // nothing on COM4 yet
  motor = std::make_unique<TestMotor>(TestMotor::Link::Pty, dir / "COM4");
  motor->Start();
  SetupFile file;
  file.Records = {{20, 5}};
  EXPECT_EQ(libs.wTransferFile(Wide(WriteSetupFile(dir / "setup.qvm", file)), true, true), 3);
  EXPECT_EQ(motor->Requests("native", "read").size(), 1u);
  EXPECT_TRUE(motor->NativeWrites().empty());
  EXPECT_TRUE(motor->Requests("command").empty());
}

// TransferFile lets the IP settings go over a serial link to an Ethernet module.
TEST_F(SerialLinkTest, TransferFileWritesIpSettingsOverSerial) {
  Connect();
  SetupFile file;
  file.ModuleType = "52";
  file.Records = {{0x30000, 0x0300087F}, {0x40000, 0x00FFFFFF}};
  EXPECT_EQ(libs.TransferFile(WriteSetupFile(dir / "setup.qvm", file).c_str(), false), 1);
  EXPECT_EQ(motor->Module(0x30000), 0x7F080003);
  EXPECT_EQ(motor->Module(0x40000), static_cast<int32_t>(0xFFFFFF00));
}

TEST_F(SerialLinkTest, MissingFileMakesNoCall) {
  Connect();
  motor->Device.ClearRequests();
  EXPECT_EQ(libs.wTransferFile(Wide(dir / "missing.qvm"), true, false), 2);
  EXPECT_EQ(libs.wTransferFile(L"", true, false), 2);
  EXPECT_TRUE(motor->Device.Requests().empty());
}

}  // namespace
}  // namespace transfer_test
