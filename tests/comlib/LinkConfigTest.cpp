// Link configuration: the link type fixed by the first set-up, the serial
// rate fallback, argument guards that send nothing, type selection, version
// text and driver folder.
#include <fcntl.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/comlib/ComLib.h"

namespace comlibtest {
namespace {

// The line speed the library set on the pseudo-terminal.
speed_t LineSpeed(const std::string& slave) {
  const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  termios tio{};
  tcgetattr(fd, &tio);
  close(fd);
  return cfgetospeed(&tio);
}

// ---- Link type rule ----

TEST(LinkType, SerialSetUpAfterEthernetKeepsUdp) {
  ComDir dir;
  wuxsim::Device serialDev, udpDev;
  serialDev.AddPty(dir.Com(3));
  udpDev.AddUdp(OwnAddress("5.1"));
  udpDev.SetAddress(7);
  udpDev.SetRegister(1, 11);
  serialDev.Start();
  udpDev.Start();
  ComLib lib;
  ASSERT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("5.1")), L""), 1);
  EXPECT_EQ(lib.Configure(3, 7, 1, 5), 1);
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(7, 1, &v), 1) << Traffic(udpDev);
  EXPECT_EQ(v, 11);
  EXPECT_EQ(udpDev.Requests().size(), 1u);
  EXPECT_TRUE(serialDev.Requests().empty());
}

TEST(LinkType, EthernetSetUpAfterSerialKeepsSerial) {
  ComDir dir;
  wuxsim::Device serialDev, udpDev;
  serialDev.AddPty(dir.Com(3));
  udpDev.AddUdp(OwnAddress("5.2"));
  serialDev.Start();
  udpDev.Start();
  ComLib lib;
  ASSERT_EQ(lib.ConfigureSerial(3, 19200), 1);
  EXPECT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("5.2")), L""), 1);
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1) << Traffic(serialDev);
  EXPECT_EQ(serialDev.Requests().size(), 1u);
  EXPECT_TRUE(udpDev.Requests().empty());
}

TEST(LinkType, SecondEthernetSetUpReaims) {
  wuxsim::Device a, b, modbusPort;
  a.AddUdp(OwnAddress("5.3"));
  b.AddUdp(OwnAddress("5.4"));
  modbusPort.AddUdp(OwnAddress("5.4"), 502);
  a.Start();
  b.Start();
  modbusPort.Start();
  ComLib lib;
  ASSERT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("5.3")), L"127.0.0.1"), 1);
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
  EXPECT_EQ(lib.ConfigureEthernetExtended(Wide(OwnAddress("5.4")), L"", 12345), 1);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
  EXPECT_EQ(lib.ConfigureModbusTCP(Wide(OwnAddress("5.4")), L""), 1);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
  EXPECT_EQ(a.Requests().size(), 1u);
  EXPECT_EQ(b.Requests().size(), 1u);
  EXPECT_EQ(modbusPort.Requests().size(), 1u);
}

TEST(LinkType, FailedSetUpsCreateNoTransport) {
  ComDir dir;
  wuxsim::Device serialDev;
  serialDev.AddPty(dir.Com(3));
  serialDev.Start();
  ComLib lib;
  EXPECT_EQ(lib.ConfigureEthernet(L"", L""), 0);
  EXPECT_EQ(lib.Configure(0, 1, 1, 5), 0);
  EXPECT_EQ(lib.ConfigureSerial(-1, 19200), 0);
  // Without a transport the operations fail at once and send nothing.
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 0);
  EXPECT_EQ(lib.WriteRegister(1, 1, 1), 0);
  EXPECT_EQ(lib.PortConfigure(9600, 0, 0, 8), 0);
  EXPECT_EQ(lib.PortConfigureExtended(3, 9600, 0, 0, 8), 0);
  EXPECT_EQ(lib.ChangePort(3), 0);
  EXPECT_EQ(lib.OpenPort(), 1);
  EXPECT_EQ(lib.ClosePort(), 0);
  // The first set-up that works decides the link: serial here.
  ASSERT_EQ(lib.ConfigureSerial(3, 19200), 1);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
  EXPECT_EQ(serialDev.Requests().size(), 1u) << Traffic(serialDev);
}

// A local address that cannot be bound fails the first Ethernet set-up and
// leaves no half-made UDP link: a later set-up works.
TEST(LinkType, UnusableLocalAddressLeavesNoLink) {
  wuxsim::Device dev;
  dev.AddUdp(OwnAddress("5.5"));
  dev.Start();
  ComLib lib;
  EXPECT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("5.5")), L"192.0.2.1"), 0);
  ASSERT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("5.5")), L"127.0.0.1"), 1);
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
}

// With an existing transport Configure goes ahead with any port number and
// hands it to the transport.
TEST(LinkType, ConfigureRepointsSerialPort) {
  ComDir dir;
  wuxsim::Device com3, com4;
  com3.AddPty(dir.Com(3));
  com4.AddPty(dir.Com(4));
  com3.Start();
  com4.Start();
  ComLib lib;
  ASSERT_EQ(lib.ConfigureSerial(3, 19200), 1);
  EXPECT_EQ(lib.Configure(4, 1, 1, 5), 1);
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
  EXPECT_EQ(lib.ChangePort(3), 1);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1);
  EXPECT_EQ(com4.Requests().size(), 1u);
  EXPECT_EQ(com3.Requests().size(), 1u);
}

// A port number that cannot be opened (no such device) does not hold the
// link: the next Configure or ConfigureSerial moves it to the port asked for,
// which answers. A set-up whose own port cannot be opened still fails.
TEST(LinkType, SetUpMovesAwayFromAPortThatCannotBeOpened) {
  ComDir dir;
  wuxsim::Device com3;
  com3.AddPty(dir.Com(3));
  com3.Start();
  ComLib lib;
  int32_t v = 0;
  ASSERT_EQ(lib.ConfigureSerial(9, 19200), 1);  // the port is opened by the first exchange
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 0);
  EXPECT_EQ(lib.Configure(8, 1, 1, 5), 0);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 0);
  EXPECT_EQ(lib.Configure(3, 1, 1, 5), 1);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1) << Traffic(com3);
  EXPECT_EQ(com3.Requests().size(), 1u);

  ASSERT_EQ(lib.ClosePort(), 0);
  EXPECT_EQ(lib.ConfigureSerial(9, 19200), 0);
  EXPECT_EQ(lib.ConfigureSerial(3, 19200), 1);
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 1) << Traffic(com3);
  EXPECT_EQ(com3.Requests().size(), 2u);
}

// ---- Serial rate ----

struct RateCase {
  int asked;
  speed_t expected;
};

class SerialRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SerialRate, AcceptedOrFallsBackTo19200) {
  const RateCase c = GetParam();
  ComDir dir;
  wuxsim::Device dev;
  const std::string slave = dev.AddPty(dir.Com(3));
  dev.Start();
  ComLib lib;
  ASSERT_EQ(lib.ConfigureSerial(3, c.asked), 1);
  lib.setCacheStatus(true);
  ASSERT_EQ(lib.OpenPort(), 1);
  EXPECT_EQ(LineSpeed(slave), c.expected);
  // Configure's fixed rate replaces whatever ConfigureSerial chose.
  EXPECT_EQ(lib.Configure(3, 1, 1, 5), 1);
  EXPECT_EQ(LineSpeed(slave), static_cast<speed_t>(B19200));
  EXPECT_EQ(lib.PortConfigure(57600, 0, 0, 8), 1);
  EXPECT_EQ(LineSpeed(slave), static_cast<speed_t>(B57600));
}

INSTANTIATE_TEST_SUITE_P(ConfigureSerial, SerialRate,
                         ::testing::Values(RateCase{12345, B19200}, RateCase{0, B19200},
                                           RateCase{9600, B9600}, RateCase{115200, B115200},
                                           RateCase{921600, B921600}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           return "Rate" + std::to_string(info.param.asked);
                         });

// ---- Guards ----

TEST(Guards, RejectedArgumentsSendNothing) {
  LinkedMotor m(Link::Udp, OwnAddress("5.20"));
  ASSERT_TRUE(m.Configured());
  ComLib& l = m.lib;
  int32_t v32 = 42;
  int16_t v16 = 42;
  struct Call {
    const char* what;
    int result;
  };
  const Call calls[] = {
      {"WriteRegister addr 0", l.WriteRegister(0, 5, 1)},
      {"WriteRegister reg 0", l.WriteRegister(1, 0, 1)},
      {"WriteRegister16 addr -1", l.WriteRegister16(-1, 5, 1)},
      {"WriteRegister16 reg -5", l.WriteRegister16(1, -5, 1)},
      {"PutRegister reg 0", l.PutRegister(1, 0, 1)},
      {"PutRegister16 addr 0", l.PutRegister16(0, 1, 1)},
      {"GetRegister addr 0", l.GetRegister(0, 1, &v32)},
      {"GetRegister16 reg 0", l.GetRegister16(1, 0, &v16)},
      {"ReadRegister reg 0", l.ReadRegister(1, 0)},
      {"ReadRegister16 reg -1", l.ReadRegister16(1, -1)},
      // Numbers from 510 on cannot be expressed with one escape.
      {"WriteRegister reg 510", l.WriteRegister(1, 510, 1)},
      {"PutRegister reg 765", l.PutRegister(1, 765, 1)},
      {"GetRegister reg 510", l.GetRegister(1, 510, &v32)},
      {"GetRegister16 reg 1000", l.GetRegister16(1, 1000, &v16)},
      {"ReadRegister reg 511", l.ReadRegister(1, 511)},
      {"ReadRegister16 reg 100000", l.ReadRegister16(1, 100000)},
  };
  for (const Call& c : calls) EXPECT_EQ(c.result, 0) << c.what;
  EXPECT_EQ(v32, 42);
  EXPECT_EQ(v16, 42);
  EXPECT_TRUE(m.dev.Requests().empty()) << Traffic(m.dev);
}

// ---- Type selection and stored settings ----

TEST(TypeSelection, MotorClasses) {
  ComLib lib;
  const std::pair<int, int> table[] = {
      {64, 0},  {70, 0},  {200, 0}, {204, 0}, {205, 3}, {63, 3},  {120, 1}, {127, 1}, {131, 1},
      {150, 1}, {155, 1}, {160, 1}, {163, 1}, {220, 1}, {224, 1}, {80, 1},  {86, 1},  {87, 3},
      {90, 1},  {92, 1},  {100, 1}, {102, 1}, {250, 1}, {256, 1}, {257, 3}, {1, 2},   {3, 2},
      {4, 2},   {5, 3},   {0, 3},   {-1, 3},
  };
  for (auto [type, motorClass] : table) EXPECT_EQ(lib.SetMotorTypeSelection(type), motorClass) << type;
}

TEST(StoredSettings, ResultsOfTheSetters) {
  ComLib lib;
  EXPECT_EQ(lib.SetAddress(42), 42);
  EXPECT_EQ(lib.SetAddress(-3), -3);
  EXPECT_EQ(lib.setCacheStatus(true), 1);
  EXPECT_EQ(lib.setCacheStatus(false), 0);
  EXPECT_EQ(lib.SetModuleTypeSelection(52), 1);
  EXPECT_EQ(lib.ConfigureProfibus(3, 9), 1);
}

TEST(Version, TextAndNullPointers) {
  ComLib lib;
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  int length = 0;
  EXPECT_EQ(lib.GetDLLVersion(buffer, &length), 1);
  EXPECT_STREQ(buffer, "V1.05.049");
  EXPECT_EQ(length, 9);
  EXPECT_EQ(buffer[10], 'x') << "10 bytes written";

  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(lib.GetDLLVersion(buffer, nullptr), 0);
  EXPECT_EQ(buffer[0], 'x');
  length = 7;
  EXPECT_EQ(lib.GetDLLVersion(nullptr, &length), 0);
  EXPECT_EQ(length, 7);
}

TEST(DriverFolder, OnlyAnExistingDirectory) {
  ComLib lib;
  TempDir dir;
  const std::string file = dir.Path() + "/plain.txt";
  std::ofstream(file) << "x";
  EXPECT_EQ(lib.SetDllPath(dir.Path().c_str()), 1);
  EXPECT_EQ(lib.SetDllPath(file.c_str()), 0);
  EXPECT_EQ(lib.SetDllPath((dir.Path() + "/missing").c_str()), 0);
  EXPECT_EQ(lib.SetDllPath(""), 0);
  EXPECT_EQ(lib.SetDllPath(nullptr), 0);
  // A folder with a name beyond ASCII, as the file system spells it (UTF-8).
  const std::string accented = dir.Path() + "/Tr\xC3\xA4iber";
  ASSERT_TRUE(std::filesystem::create_directory(accented));
  EXPECT_EQ(lib.SetDllPath(accented.c_str()), 1);
}

}  // namespace
}  // namespace comlibtest
