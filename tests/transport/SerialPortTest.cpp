// Opening, closing and configuring the serial line of TSerCom against a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <memory>

#include "platform/SerialPort.h"
#include "tests/transport/PtyPair.h"
#include "tests/transport/TransportTestUtil.h"
#include "transport/TSerCom.h"

namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  // Injected faults would otherwise stay armed into the next test; clearing them here keeps each
  // test's failures its own.
  void TearDown() override { platform::ClearSerialFaults(); }

  // Switching UDP mode off makes Open go to the serial device on the pseudo-terminal's COM number;
  // the object comes back closed.
  std::unique_ptr<TSerCom> NewSerial(int baud = 9600) {
    auto com = std::make_unique<TSerCom>(pty.ComNumber(), baud);
    com->SetUdpMode(false);
    return com;
  }

  // Only for an open port: PortHandle is null while closed, as the tests below check.
  termios LineOf(TSerCom& com) {
    termios tio{};
    EXPECT_EQ(tcgetattr(static_cast<int>(com.PortHandle->SystemHandle()), &tio), 0);
    return tio;
  }

  PtyPair pty{7};
};

TEST_F(SerialPortTest, ConstructionDefaults) {
  TSerCom com(3, 19200);
  EXPECT_EQ(com.PortNumber, 3);
  EXPECT_EQ(com.BaudRate, 19200);
  EXPECT_EQ(com.Parity, 0);
  EXPECT_EQ(com.StopBits, 0);
  EXPECT_EQ(com.ByteSize, 8);
  EXPECT_EQ(com.BufferSize, 8192u);
  EXPECT_EQ(com.InQueueSize, 8192);
  EXPECT_EQ(com.OutQueueSize, 8192);
  EXPECT_EQ(com.WaitTimeout, 2000);
  EXPECT_EQ(com.TimeoutFactor, 1);
  EXPECT_FALSE(com.PortOpen);
  EXPECT_EQ(com.PortHandle, nullptr);
  EXPECT_EQ(com.GetInCount(), 0u);
  EXPECT_EQ(com.GetOutCount(), 0u);
  EXPECT_EQ(com.GetCurrentHost(), "");
  EXPECT_EQ(com.UdpClient->Port, 47100);
  EXPECT_EQ(com.UdpClient->Host, "");
  EXPECT_EQ(com.UdpClient->BoundIP, "");
  EXPECT_EQ(com.UdpClient->BoundPort, 0);
  EXPECT_FALSE(com.UdpClient->GetActive());
  // The last call leaves the object in serial mode, which IsUdpMode confirms.
  EXPECT_FALSE(com.SetUdpMode(true));
  EXPECT_TRUE(com.SetUdpMode(false));
  EXPECT_FALSE(com.IsUdpMode());
}

// The checks mean raw mode: no line editing, echo, signals or output processing, 8 data bits,
// receiver on, modem lines ignored and no parity.
TEST_F(SerialPortTest, OpenMakesTheLineRawAndExclusive) {
  auto com = NewSerial(9600);
  com->Open();
  ASSERT_TRUE(com->PortOpen);
  const termios tio = LineOf(*com);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(cfgetispeed(&tio), B9600);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_cflag & PARENB, 0u);

  // A second opener of the same COM port is refused.
  auto other = NewSerial();
  // The device is held while the first object has it open; after its Close the same call succeeds.
  EXPECT_SERERR(other->Open(), "Error opening port");
  EXPECT_FALSE(other->PortOpen);

  // Reopening an open port closes it first and leaves both counts at 0.
  com->PutByte(1);
  // One queued byte and two received ones make both counts nonzero before the reopen.
  pty.Send({9, 9});
  com->ReceiveExact(2);
  com->Open();
  EXPECT_TRUE(com->PortOpen);
  EXPECT_EQ(com->GetInCount(), 0u);
  EXPECT_EQ(com->GetOutCount(), 0u);

  com->Close();
  EXPECT_FALSE(com->PortOpen);
  EXPECT_EQ(com->PortHandle, nullptr);
  com->Close();  // closed already: nothing happens
  EXPECT_FALSE(com->PortOpen);
  // Now free for the other object.
  other->Open();
  EXPECT_TRUE(other->PortOpen);
}

TEST_F(SerialPortTest, PortNumberLimits) {
  // 257 is refused by the number test itself, before any device is touched.
  TSerCom com257(257, 9600);
  EXPECT_SERERR(com257.Open(), "Invalid port number");
  EXPECT_FALSE(com257.PortOpen);
  // 256 and 0 pass the number test and fail on the missing device.
  TSerCom com256(256, 9600);
  EXPECT_SERERR(com256.Open(), "Error opening port");
  TSerCom com0(0, 9600);
  EXPECT_SERERR(com0.Open(), "Error opening port");
}

TEST_F(SerialPortTest, InvalidPortNumberClosesAnOpenPortFirst) {
  auto com = NewSerial();
  com->Open();
  // Open checks the number only after closing the running port, so the port ends closed even
  // though the number is refused.
  com->PortNumber = 300;
  EXPECT_SERERR(com->Open(), "Invalid port number");
  EXPECT_FALSE(com->PortOpen);
  EXPECT_EQ(com->PortHandle, nullptr);
}

// Each step of Open that fails after the device was opened releases it, so
// the next attempt succeeds.
TEST_F(SerialPortTest, FailedOpenStepReleasesTheDevice) {
  struct Case {
    platform::SerialFault fault;
    const char* message;
  };
  const Case cases[] = {
      {platform::SerialFault::SetupQueues, "Error opening port (buffer setup)"},
      {platform::SerialFault::GetProperties, "Error reading port parameters"},
      {platform::SerialFault::GetLine, "Error opening port (DCB Get)"},
      {platform::SerialFault::SetLine, "Error setting port parameters (SetCommState)"},
      {platform::SerialFault::SetTimeouts, "Error setting port parameters (SetCommTimeouts)"},
      {platform::SerialFault::Open, "Error opening port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto com = NewSerial();
    // Each fault fires once: the next Open below succeeds without the fault being cleared.
    platform::InjectSerialFault(c.fault);
    EXPECT_SERERR(com->Open(), c.message);
    EXPECT_FALSE(com->PortOpen);
    EXPECT_EQ(com->PortHandle, nullptr);
    auto next = NewSerial();
    EXPECT_NO_THROW(next->Open());
    EXPECT_TRUE(next->PortOpen);
  }
}

TEST_F(SerialPortTest, FailingCloseKeepsThePortOpenAndThrowsNothing) {
  auto com = NewSerial();
  com->Open();
  // Close swallows the failure and keeps the port marked open with its handle; the second Close
  // then succeeds.
  platform::InjectSerialFault(platform::SerialFault::Close);
  EXPECT_NO_THROW(com->Close());
  EXPECT_TRUE(com->PortOpen);
  EXPECT_NE(com->PortHandle, nullptr);
  com->Close();
  EXPECT_FALSE(com->PortOpen);
}

TEST_F(SerialPortTest, BaudOnClosedPortAppliesAtNextOpen) {
  auto com = NewSerial(9600);
  // On a closed port the rate is only stored; Open applies it, and 38400 baud gives a time-out
  // multiplier of 1.
  com->SetBaud(38400);
  EXPECT_FALSE(com->PortOpen);
  com->Open();
  const termios opened = LineOf(*com);
  EXPECT_EQ(cfgetospeed(&opened), B38400);
  EXPECT_EQ(com->PortHandle->Timeouts().ReadTotalTimeoutMultiplier, 1u);
  com->SetBaud(115200);  // open: applied at once
  const termios tio = LineOf(*com);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
}

TEST_F(SerialPortTest, RefusedBaudFallsBackTo19200) {
  auto com = NewSerial(9600);
  com->Open();
  const platform::CommTimeouts before = com->PortHandle->Timeouts();
  // The stored rate keeps the refused value while the line runs at 19200, and the port stays open.
  EXPECT_SERERR(com->SetBaud(12345), "Unsupported baud rate 12345");
  EXPECT_TRUE(com->PortOpen);
  EXPECT_EQ(com->BaudRate, 12345);
  const termios tio = LineOf(*com);
  EXPECT_EQ(cfgetospeed(&tio), B19200);
  // The time-outs stay those of the previous settings (9600 baud).
  EXPECT_EQ(com->PortHandle->Timeouts().ReadTotalTimeoutMultiplier, before.ReadTotalTimeoutMultiplier);
  // The 9600-baud value, so a refused setting leaves the time-outs untouched.
  EXPECT_EQ(before.ReadTotalTimeoutMultiplier, 2u);

  // Opening with a refused rate fails the same way and leaves the port closed.
  auto other = NewSerial(921601);
  com->Close();
  EXPECT_SERERR(other->Open(), "Unsupported baud rate 921601");
  EXPECT_FALSE(other->PortOpen);
}

TEST_F(SerialPortTest, OtherRefusedSettingIsReportedAsSetCommState) {
  auto com = NewSerial();
  com->Open();
  platform::InjectSerialFault(platform::SerialFault::SetLine);
  // A failure other than refused parameters gets the SetCommState message rather than the baud
  // message.
  EXPECT_SERERR(com->SetBaud(19200), "Error setting port parameters (SetCommState)");
  EXPECT_TRUE(com->PortOpen);
}

TEST_F(SerialPortTest, LineParameters) {
  // A pseudo-terminal carries 8 bits without parity only and refuses the
  // rest as invalid parameters (as a driver refuses what it cannot do): the
  // line then falls back to 19200 baud and the message names the rate.
  struct Case {
    int parity, stopBits, byteSize;
    bool ptyTakesIt, twoStop;
  };
  // Each row is parity, stop-bit and byte-size codes, whether the pseudo-terminal takes them, and
  // whether two stop bits are expected. The last row repeats the first to show the line recovers
  // after refusals.
  const Case cases[] = {
      {0, 0, 8, true, false}, {0, 2, 8, true, true},  {2, 0, 7, false, false},
      {1, 2, 8, false, true}, {3, 0, 8, false, false}, {0, 1, 5, false, true},
      {0, 0, 8, true, false},
  };
  auto com = NewSerial(9600);
  com->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << "/" << c.stopBits << "/" << c.byteSize);
    if (c.ptyTakesIt) {
      EXPECT_NO_THROW(com->SetParams(57600, c.parity, c.stopBits, c.byteSize));
    } else {
      EXPECT_SERERR(com->SetParams(57600, c.parity, c.stopBits, c.byteSize), "Unsupported baud rate 57600");
    }
    EXPECT_TRUE(com->PortOpen);
    // The requested codes are stored even when the line refuses them, and RtsToggle is set every
    // time.
    EXPECT_EQ(com->Dcb.Parity, c.parity);
    EXPECT_EQ(com->Dcb.StopBits, c.stopBits);
    EXPECT_EQ(com->Dcb.ByteSize, c.byteSize);
    EXPECT_TRUE(com->Dcb.RtsToggle);
    const termios tio = LineOf(*com);
    EXPECT_EQ(cfgetospeed(&tio), c.ptyTakesIt ? B57600 : B19200);
    if (c.ptyTakesIt) {
      EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop);
    }
  }
  // A code no line can take is refused the same way.
  EXPECT_SERERR(com->SetParams(57600, 9, 0, 8), "Unsupported baud rate 57600");
  EXPECT_TRUE(com->PortOpen);
}

TEST_F(SerialPortTest, SettingsTheLineCannotTakeAreInvalidParameters) {
  struct Case {
    uint32_t baud;
    uint8_t byteSize, parity, stopBits;
  };
  // Each row alters the working 9600/8/0/0 setting in one or two fields; SetLine refuses it
  // directly and the line keeps 9600.
  const Case cases[] = {
      {12345, 8, 0, 0}, {0, 8, 0, 0},   {9600, 4, 0, 0}, {9600, 9, 0, 0},
      {9600, 8, 5, 0},  {9600, 8, 0, 1}, {9600, 5, 0, 2}, {9600, 8, 0, 3},
  };
  auto com = NewSerial(9600);
  com->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " " << int(c.byteSize) << int(c.parity) << int(c.stopBits));
    platform::LineSettings line;
    line.BaudRate = c.baud;
    line.ByteSize = c.byteSize;
    line.Parity = c.parity;
    line.StopBits = c.stopBits;
    EXPECT_EQ(com->PortHandle->SetLine(line), platform::SerialResult::InvalidParameter);
    const termios tio = LineOf(*com);
    EXPECT_EQ(cfgetospeed(&tio), B9600);  // the line keeps its settings
  }
}

TEST_F(SerialPortTest, TimeoutMultiplierFollowsTheBaudRate) {
  // The multipliers fit 10 bit times per byte rounded up to whole milliseconds: 10000/1200 = 8.3
  // gives 9, 10000/9600 = 1.04 gives 2, 10000/19200 = 0.52 gives 1.
  const std::pair<int, uint32_t> table[] = {
      {1200, 9},   {2400, 5},   {4800, 3},   {9600, 2},   {19200, 1},
      {38400, 1},  {57600, 1},  {115200, 1}, {230400, 1}, {460800, 1}, {921600, 1},
  };
  auto com = NewSerial();
  com->Open();
  for (const auto& [baud, m] : table) {
    SCOPED_TRACE(baud);
    com->SetBaud(baud);
    const platform::CommTimeouts& t = com->PortHandle->Timeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, 200u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, m);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 200u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, m);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);
  }
  // The factor takes effect at the next line setting.
  com->SetTimeoutFactor(2);
  EXPECT_EQ(com->GetTimeoutFactor(), 2);
  EXPECT_EQ(com->PortHandle->Timeouts().ReadIntervalTimeout, 200u);
  // With factor 2 at 9600 baud the interval and constants double (200 to 400, 100 to 200), while
  // the multiplier stays 2 as with factor 1.
  com->SetBaud(9600);
  const platform::CommTimeouts& t = com->PortHandle->Timeouts();
  EXPECT_EQ(t.ReadIntervalTimeout, 400u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 2u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 400u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 2u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 200u);
}

TEST_F(SerialPortTest, FixedTimeouts) {
  auto com = NewSerial();
  // Without an open port there is no handle to set, so the call fails.
  EXPECT_SERERR(com->SetFixedTimeouts(500), "Error setting port parameters (SetCommTimeouts)");
  com->Open();
  // The fixed value goes to the interval and both total constants, and both multipliers become 1.
  com->SetFixedTimeouts(1000);
  const platform::CommTimeouts& t = com->PortHandle->Timeouts();
  EXPECT_EQ(t.ReadIntervalTimeout, 1000u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 1000u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
  platform::InjectSerialFault(platform::SerialFault::SetTimeouts);
  EXPECT_SERERR(com->SetFixedTimeouts(500), "Error setting port parameters (SetCommTimeouts)");
}

TEST_F(SerialPortTest, SetPortReopensOnlyAnOpenPort) {
  TSerCom com(9, 9600);  // no COM9 exists
  com.SetPort(pty.ComNumber());
  EXPECT_FALSE(com.PortOpen);  // closed before: stays closed
  EXPECT_EQ(com.PortNumber, pty.ComNumber());
  com.Open();
  EXPECT_TRUE(com.PortOpen);
  // On an open port SetPort reopens on the new number; when that fails the port ends closed but
  // the new number is kept.
  EXPECT_SERERR(com.SetPort(9), "Error opening port");
  EXPECT_FALSE(com.PortOpen);
  EXPECT_EQ(com.PortNumber, 9);
}

TEST(SerialPortPath, ComDirOrTtyS) {
  unsetenv("WUX_COM_DIR");
  // Without WUX_COM_DIR, COM n maps to ttyS n-1, so COM1 is ttyS0 and COM12 is ttyS11.
  EXPECT_EQ(platform::ComPortPath(1), "/dev/ttyS0");
  EXPECT_EQ(platform::ComPortPath(12), "/dev/ttyS11");
  setenv("WUX_COM_DIR", "/tmp/x", 1);
  EXPECT_EQ(platform::ComPortPath(3), "/tmp/x/COM3");
  // Unset again so later tests see the default path.
  unsetenv("WUX_COM_DIR");
}

TEST(SerErr, MessageIsBoundedAndCopied) {
  const TSerErr e(1, "Error recving data");
  EXPECT_EQ(e.Code, 1);
  EXPECT_STREQ(e.Message, "Error recving data");
  const std::string longText(500, 'x');
  const TSerErr cut(1, longText.c_str());
  // The message is cut to its first 199 characters; a 500-character text keeps 199.
  EXPECT_EQ(std::strlen(cut.Message), 199u);
  EXPECT_EQ(std::string(cut.Message), longText.substr(0, 199));
  const TSerErr copy = cut;
  EXPECT_STREQ(copy.Message, cut.Message);
  // A null text gives an empty message.
  const TSerErr none(1, nullptr);
  EXPECT_STREQ(none.Message, "");
}

}  // namespace
