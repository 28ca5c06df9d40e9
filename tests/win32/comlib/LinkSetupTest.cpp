// The link set-up exports on Windows: the line settings the serial set-ups
// ask of the COM port (read back from the serial test seam's log, see
// platform/win32/DcbLog.h), the port kept open or opened for each call,
// another port and another motor address, the Ethernet set-ups with their
// std::wstring arguments, and the motor and module type selections.
#include <functional>

#include "tests/win32/comlib/ComDll.h"
#include "tests/win32/support/DcbLogFile.h"
#include "tests/win32/support/OwnAddress.h"

namespace comlibwin {
namespace {

using wuxwin::DcbLogFile;
using wuxwin::DcbRecord;

// What SetCommState must have been asked for when the port opened.
struct LineCase {
  const char* name;
  std::function<int(ComDll&, int com)> setUp;  // the set-up's result
  long long baud, byteSize, parity, stopBits;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineSettings : public ::testing::TestWithParam<LineCase> {};

// The line settings asked for, with RTS toggled around each transmission
// (RS-485 direction control). Wine refuses the toggle (error 50, not
// supported); the seam then takes the port with RTS held off, so that the
// motor can still be reached: that RTS really toggles needs Windows and an
// RS-485 adapter. The motor is read through the ports that open 8 bits
// without parity.
TEST_P(LineSettings, AskedOfTheComPortWithRtsToggle) {
  const LineCase& c = GetParam();
  DcbLogFile log;
  if (!log.Available()) GTEST_SKIP() << "WUX_TEST_DCB_LOG is not set: not run by run-under-wine";
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.SetRegister(7, 4711);
  motor.Start();
  ComDll dll;
  ASSERT_EQ(c.setUp(dll, com), 1);
  EXPECT_TRUE(log.Records().empty()) << "a set-up opens no port";
  ASSERT_EQ(dll.setCacheStatus(1), 1);
  const int opened = dll.OpenPort();

  // What the library asked for and the seam's retries; the settings that a
  // refused record leaves put back are the serial layer's own.
  std::vector<DcbRecord> records;
  std::string lines = "SetCommState records:";
  for (const DcbRecord& r : log.Records()) {
    lines += "\n  " + r.Line;
    if (!r.PutBack) records.push_back(r);
  }
  SCOPED_TRACE(lines);
  ASSERT_FALSE(records.empty());
  const DcbRecord& asked = records[0];
  EXPECT_FALSE(asked.Retry);
  EXPECT_EQ(asked.Com, com);
  EXPECT_EQ(asked.Field("BaudRate"), c.baud);
  EXPECT_EQ(asked.Field("ByteSize"), c.byteSize);
  EXPECT_EQ(asked.Field("Parity"), c.parity);
  EXPECT_EQ(asked.Field("StopBits"), c.stopBits);
  EXPECT_EQ(asked.Field("fRtsControl"), RTS_CONTROL_TOGGLE);
  if (opened != 1) {
    // Wine gives a pseudo-terminal no parity: SetCommState refuses it as an
    // invalid parameter (87), with or without the toggle, where Windows and
    // a real port take it. The library then asks for 19200 baud, the rest
    // unchanged, and fails the opening.
    ASSERT_NE(c.parity, NOPARITY) << "only a parity is refused here";
    ASSERT_GE(records.size(), 3u);
    EXPECT_TRUE(records[1].Retry);
    EXPECT_EQ(records[1].Outcome, "refused, error 87");
    EXPECT_FALSE(records[2].Retry);
    EXPECT_EQ(records[2].Field("BaudRate"), 19200);
    EXPECT_EQ(records[2].Field("ByteSize"), c.byteSize);
    EXPECT_EQ(records[2].Field("Parity"), c.parity);
    EXPECT_EQ(records[2].Field("fRtsControl"), RTS_CONTROL_TOGGLE);
    return;
  }
  if (!asked.Accepted) {
    // Wine: the one retry with RTS held off, everything else the same.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].Retry);
    EXPECT_TRUE(records[1].Accepted) << records[1].Line;
    EXPECT_EQ(records[1].Field("fRtsControl"), RTS_CONTROL_DISABLE);
    EXPECT_EQ(records[1].Field("BaudRate"), c.baud);
  } else {
    EXPECT_EQ(records.size(), 1u);
  }
  int32_t value = 0;
  EXPECT_EQ(dll.GetRegister(1, 7, &value), 1) << Traffic(motor);
  EXPECT_EQ(value, 4711);
}

INSTANTIATE_TEST_SUITE_P(
    SerialSetUps, LineSettings,
    ::testing::Values(
        LineCase{"Configure", [](ComDll& d, int com) { return d.Configure(com, 1, 1, 5); }, 19200, 8, 0, 0},
        LineCase{"ConfigureSerial115200", [](ComDll& d, int com) { return d.ConfigureSerial(com, 115200); }, 115200,
                 8, 0, 0},
        LineCase{"ConfigureSerialUnknownRate", [](ComDll& d, int com) { return d.ConfigureSerial(com, 12345); },
                 19200, 8, 0, 0},
        LineCase{"PortConfigure9600Even7Bits2Stop",
                 [](ComDll& d, int com) {
                   return d.ConfigureSerial(com, 19200) + d.PortConfigure(9600, EVENPARITY, TWOSTOPBITS, 7) - 1;
                 },
                 9600, 7, EVENPARITY, TWOSTOPBITS},
        LineCase{"PortConfigureExtended57600TwoStopBits",
                 [](ComDll& d, int com) {
                   return d.ConfigureSerial(com + 100, 19200) +
                          d.PortConfigureExtended(com, 57600, NOPARITY, TWOSTOPBITS, 8) - 1;
                 },
                 57600, 8, NOPARITY, TWOSTOPBITS}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Without the keep-open flag every call opens the port (one SetCommState)
// and closes it again; with it the port stays open until ClosePort. Only
// the flag's lowest bit counts.
TEST(KeepOpen, PortOpensOnceWhileTheFlagHoldsIt) {
  DcbLogFile log;
  if (!log.Available()) GTEST_SKIP() << "WUX_TEST_DCB_LOG is not set: not run by run-under-wine";
  LinkedMotor m;
  m.motor.SetRegister(7, 99);
  m.Connect(Link::Com);
  size_t reads = 0;
  auto read = [&m, &reads] {
    int32_t v = 0;
    EXPECT_EQ(m.dll.GetRegister(1, 7, &v), 1) << m.Traffic();
    EXPECT_EQ(v, 99);
    ++reads;
  };
  struct Step {
    const char* what;
    std::function<void()> call;
    size_t opens;  // SetCommState asked for so far
  };
  const Step steps[] = {
      {"three calls, flag off", [&] { read(), read(), read(); }, 3},
      {"flag on", [&] { EXPECT_EQ(m.dll.setCacheStatus(1), 1); }, 3},
      {"three calls, flag on", [&] { read(), read(), read(); }, 4},
      {"ClosePort", [&] { EXPECT_EQ(m.dll.ClosePort(), 0); }, 4},
      {"one call after ClosePort", [&] { read(); }, 5},
      {"one call more", [&] { read(); }, 5},
      {"flag 2 is off", [&] { EXPECT_EQ(m.dll.setCacheStatus(2), 0); }, 5},
      {"two calls, flag off", [&] { read(), read(); }, 7},
  };
  for (const Step& s : steps) {
    s.call();
    // An attempt that missed its time-out on a loaded machine opens the
    // port again for the next one: one request more, one opening more.
    const size_t retries = m.motor.Requests().size() - reads;
    EXPECT_EQ(log.Requested().size(), s.opens + retries) << "after " << s.what << "\n" << m.Traffic();
  }
}

// ChangePort and PortConfigureExtended move the link to another COM port;
// SetAddress names the motor that the commands go to.
TEST(SerialLink, OtherPortAndOtherMotorAddress) {
  wuxwin::RemoteMotor first, second;
  const int comA = first.AddPty();
  const int comB = second.AddPty();
  second.SetAddress(7);
  first.Start();
  second.Start();
  ComDll dll;
  ASSERT_EQ(dll.Configure(comA, 1, 1, 5), 1);
  EXPECT_EQ(dll.cmd_entersafemode(), 1);
  EXPECT_EQ(dll.ChangePort(comB), 1);
  EXPECT_EQ(dll.cmd_entersafemode(), 0) << "the motor on COM" << comB << " has address 7";
  EXPECT_EQ(dll.SetAddress(7), 7);
  EXPECT_EQ(dll.cmd_entersafemode(), 1) << Traffic(second);
  EXPECT_EQ(dll.PortConfigureExtended(comA, 19200, NOPARITY, ONESTOPBIT, 8), 1);
  EXPECT_EQ(dll.SetAddress(1), 1);
  EXPECT_EQ(dll.cmd_exitsafemode(), 1) << Traffic(first);

  EXPECT_FALSE(first.SafeMode());
  EXPECT_TRUE(second.SafeMode());
  EXPECT_EQ(first.Requests("command").size(), 2u) << Traffic(first);
  const auto toSecond = second.Requests("command");
  ASSERT_EQ(toSecond.size(), 2u) << Traffic(second);
  EXPECT_EQ(Hex(toSecond[0].Frame), "54 54 54 01 FE AA AA");
  EXPECT_EQ(Hex(toSecond[1].Frame), "54 54 54 07 F8 AA AA");
}

// The Ethernet set-ups take std::wstring by value across the DLL boundary;
// a second one aims the same link at another motor, ConfigureModbusTCP at
// port 502. A serial set-up after them keeps the UDP link (the first set-up
// decides the link's kind).
TEST(EthernetLink, SetUpsAimTheOneUdpLink) {
  wuxwin::RemoteMotor a, b, serial;
  const std::string addressA = wuxwin::OwnAddress("3.1"), addressB = wuxwin::OwnAddress("3.2");
  a.AddUdp(addressA);
  b.AddUdp(addressB);
  const int com = serial.AddPty();
  a.SetRegister(1, 11);
  b.SetRegister(1, 22);
  a.Start();
  b.Start();
  serial.Start();
  ComDll dll;
  EXPECT_EQ(dll.ConfigureEthernet(L"", L""), 0);
  // A local address of this machine's.
  ASSERT_EQ(dll.ConfigureEthernet(Wide(addressA), L"127.0.0.1"), 1);
  int32_t value = 0;
  EXPECT_EQ(dll.GetRegister(255, 1, &value), 1) << Traffic(a);
  EXPECT_EQ(value, 11);
  ASSERT_EQ(dll.ConfigureEthernetExtended(Wide(addressB), L"", 12345), 1);
  EXPECT_EQ(dll.GetRegister(255, 1, &value), 1) << Traffic(b);
  EXPECT_EQ(value, 22);
  EXPECT_EQ(dll.Configure(com, 1, 1, 5), 1);
  value = 0;
  EXPECT_EQ(dll.GetRegister(255, 1, &value), 1) << Traffic(b);
  EXPECT_EQ(value, 22);

  const auto toA = a.Requests();
  ASSERT_GE(toA.size(), 1u);
  EXPECT_EQ(toA[0].Link, wuxsim::LinkKind::Udp);
  EXPECT_EQ(toA[0].Peer.rfind("127.0.0.1:", 0), 0u) << toA[0].Peer;
  EXPECT_GE(b.Requests().size(), 2u);
  EXPECT_TRUE(serial.Requests().empty());
}

// The motor type selects the protocol variant: a 2-byte value in PutRegister
// for class 0 (type 70), 4 bytes for class 1 (type 127). With class 3 the
// module type selects the ePLC command family: 0x61 for module type 4, 0x91
// otherwise.
TEST(TypeSelection, MotorAndModuleTypesShapeTheFrames) {
  LinkedMotor m;
  m.Connect(Link::Com);
  EXPECT_EQ(m.dll.SetMotorTypeSelection(70), 0);
  EXPECT_EQ(m.dll.PutRegister(1, 5, 0x01020304), 1);
  EXPECT_EQ(m.dll.SetMotorTypeSelection(127), 1);
  EXPECT_EQ(m.dll.PutRegister(1, 6, 0x01020304), 1);
  const auto writes = m.motor.Requests("native");
  ASSERT_EQ(writes.size(), 2u) << m.Traffic();
  EXPECT_EQ(writes[0].Width, 2);
  EXPECT_EQ(m.motor.Register(5), 0x0304);
  EXPECT_EQ(writes[1].Width, 4);
  EXPECT_EQ(m.motor.Register(6), 0x01020304);

  EXPECT_EQ(m.dll.SetMotorTypeSelection(5), 3);
  EXPECT_EQ(m.dll.SetModuleTypeSelection(4), 1);
  EXPECT_EQ(m.dll.Put_ePLC_cmd(2), 1);
  EXPECT_EQ(m.dll.SetModuleTypeSelection(0), 1);
  EXPECT_EQ(m.dll.Put_ePLC_cmd(2), 1);
  const auto commands = m.motor.Requests("eplc");
  ASSERT_EQ(commands.size(), 2u) << m.Traffic();
  EXPECT_EQ(commands[0].Frame[0], 0x61);
  EXPECT_EQ(commands[1].Frame[0], 0x91);
}

}  // namespace
}  // namespace comlibwin
