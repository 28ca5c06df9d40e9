// The platform's COM port on Windows (CreateFileW on \\.\COM<n>, SetupComm,
// GetCommProperties, GetCommState and SetCommState, CloseHandle) against the
// simulator server's pseudo-terminals, which the Wine prefix shows as COM<n>.
// The line settings asked of the driver are read back from the serial test
// seam's log (WUX_TEST_DCB_LOG, set by run-under-wine): Wine 8 refuses the
// RTS toggle that the transport asks for, and the seam then tries once more
// without it.
//
// Not tested here: that a second opener of an open port is refused. Wine
// does not hold a COM port exclusively as Windows does, so the second
// CreateFileW succeeds under Wine.
#include "platform/SerialPort.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/simserver/ControlProtocol.h"
#include "tests/win32/support/DcbLogFile.h"
#include "tests/win32/support/NativeFrames.h"
#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/support/Text.h"
#include "tests/win32/support/WineSide.h"

namespace {

namespace frames = wuxwin::frames;
using platform::SerialFault;
using platform::SerialResult;
using UL = unsigned long;  // the DCB log's numbers

// A COM number that no prefix has: the server hands out 1 to 255.
constexpr int MissingCom = 256;

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    com_ = motor_.AddPty();
    motor_.Start();
  }
  void TearDown() override { platform::ClearSerialFaults(); }

  std::unique_ptr<platform::SerialPort> OpenPort() {
    auto port = platform::SerialPort::Open(com_);
    EXPECT_NE(port, nullptr) << "COM" << com_ << ": " << wuxwin::ErrorText(GetLastError());
    return port;
  }

  wuxwin::RemoteMotor motor_;
  int com_ = 0;
};

TEST_F(SerialLine, OpensByComNumberWritesToTheLineAndCloses) {
  EXPECT_EQ(platform::ComPortPath(com_), "\\\\.\\COM" + std::to_string(com_));
  auto port = OpenPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GetFileType(reinterpret_cast<HANDLE>(port->SystemHandle())), static_cast<DWORD>(FILE_TYPE_CHAR));
  EXPECT_TRUE(port->SetupQueues(8192, 8192));
  EXPECT_TRUE(port->GetProperties());

  uint32_t written = 0;
  ASSERT_TRUE(port->Write(frames::ReadRegister7.data(), 9, written, 2000));
  EXPECT_EQ(written, 9u);
  ASSERT_TRUE(motor_.WaitForRequests(1, 5000)) << "the motor on COM" << com_ << " got no request";
  EXPECT_EQ(wuxsim::control::Hex(motor_.Requests("native")[0].Frame), wuxsim::control::Hex(frames::ReadRegister7));

  // Held by this process: the reason for no connection is the motor's.
  EXPECT_EQ(platform::DescribePortProblem(com_),
            "Port COM" + std::to_string(com_) + " is \\\\.\\COM" + std::to_string(com_) +
                ": opened, but no motor answered");
  const HANDLE handle = reinterpret_cast<HANDLE>(port->SystemHandle());
  EXPECT_TRUE(port->Close());
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(handle, &flags)) << "the port's handle is still open";
  EXPECT_TRUE(port->Close());  // closed already
  auto again = OpenPort();
  EXPECT_NE(again, nullptr);
}

TEST_F(SerialLine, MissingComNumberFailsAndIsNamedAsNoSuchDevice) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(platform::SerialPort::Open(MissingCom), nullptr);
  const DWORD error = GetLastError();
  EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << wuxwin::ErrorText(error);
  EXPECT_EQ(platform::DescribePortProblem(MissingCom), "Port COM256 is \\\\.\\COM256: no such device");
}

// Each setting the transport asks for reaches SetCommState as asked, the RTS
// toggle included; the fields the settings do not name stay as GetCommState
// gave them. A setting the driver refuses leaves the line as it was. (Wine
// refuses parity and 6 or 7 data bits on a pseudo-terminal, and takes the
// rest; a Windows driver may take more.)
TEST_F(SerialLine, LineSettingsReachTheDriverAsAsked) {
  struct Case {
    uint32_t baud;
    uint8_t byteSize, parity, stopBits;
    bool toggle;
    // The line reads back the byte format as set. A pseudo-terminal holds 8
    // data bits without parity, whatever it is told (Linux forces them), and
    // Wine sets 1.5 stop bits as 2: of these only the speed is read back.
    bool formatReadBack;
  };
  const Case cases[] = {
      {19200, 8, NOPARITY, ONESTOPBIT, true, true},    {9600, 8, EVENPARITY, ONESTOPBIT, true, false},
      {115200, 7, ODDPARITY, TWOSTOPBITS, true, false}, {1200, 5, NOPARITY, ONE5STOPBITS, true, false},
      {57600, 6, SPACEPARITY, TWOSTOPBITS, true, false}, {38400, 8, MARKPARITY, ONESTOPBIT, true, false},
      {4800, 8, NOPARITY, TWOSTOPBITS, false, true},    {230400, 8, NOPARITY, ONESTOPBIT, true, true},
  };
  auto port = OpenPort();
  ASSERT_NE(port, nullptr);
  const HANDLE handle = reinterpret_cast<HANDLE>(port->SystemHandle());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " " << int(c.byteSize) << "/" << int(c.parity) << "/"
                                    << int(c.stopBits) << (c.toggle ? " toggle" : ""));
    platform::LineSettings before;
    ASSERT_TRUE(port->GetLine(before));
    DCB system{};
    system.DCBlength = sizeof system;
    ASSERT_TRUE(GetCommState(handle, &system));
    EXPECT_EQ(before.BaudRate, system.BaudRate);
    EXPECT_EQ(before.ByteSize, system.ByteSize);
    EXPECT_EQ(before.Parity, system.Parity);
    EXPECT_EQ(before.StopBits, system.StopBits);

    platform::LineSettings asked;
    asked.BaudRate = c.baud;
    asked.ByteSize = c.byteSize;
    asked.Parity = c.parity;
    asked.StopBits = c.stopBits;
    asked.RtsToggle = c.toggle;
    const size_t mark = wuxwin::ReadDcbLog().size();
    const SerialResult result = port->SetLine(asked);
    const std::vector<wuxwin::DcbLogEntry> log = wuxwin::ReadDcbLog();
    ASSERT_GT(log.size(), mark) << "nothing in the DCB log";

    const wuxwin::DcbLogEntry& first = log[mark];
    EXPECT_EQ(first.Com, com_);
    EXPECT_FALSE(first.Retry);
    EXPECT_EQ(first.Field("BaudRate"), c.baud);
    EXPECT_EQ(first.Field("ByteSize"), c.byteSize);
    EXPECT_EQ(first.Field("Parity"), c.parity);
    EXPECT_EQ(first.Field("StopBits"), c.stopBits);
    EXPECT_EQ(first.Field("fRtsControl"), c.toggle ? UL{RTS_CONTROL_TOGGLE} : UL(system.fRtsControl));
    const std::pair<const char*, unsigned long> kept[] = {
        {"fBinary", UL(system.fBinary)},         {"fParity", UL(system.fParity)},
        {"fOutxCtsFlow", UL(system.fOutxCtsFlow)}, {"fOutxDsrFlow", UL(system.fOutxDsrFlow)},
        {"fDtrControl", UL(system.fDtrControl)},   {"fDsrSensitivity", UL(system.fDsrSensitivity)},
        {"fOutX", UL(system.fOutX)},               {"fInX", UL(system.fInX)},
        {"fNull", UL(system.fNull)},               {"fAbortOnError", UL(system.fAbortOnError)},
        {"XonLim", UL(system.XonLim)},         {"XoffLim", UL(system.XoffLim)},
        {"XonChar", UL(static_cast<unsigned char>(system.XonChar))},
        {"XoffChar", UL(static_cast<unsigned char>(system.XoffChar))},
    };
    for (const auto& [name, value] : kept) EXPECT_EQ(first.Field(name), value) << name;

    // Wine refuses the toggle (ERROR_NOT_SUPPORTED): the seam tries the same
    // record once more with RTS held off. Nothing else is tried again.
    const bool retried = c.toggle && !first.Accepted && first.Error == ERROR_NOT_SUPPORTED;
    ASSERT_GE(log.size(), mark + (retried ? 2 : 1));
    const wuxwin::DcbLogEntry& last = log[mark + (retried ? 1 : 0)];
    if (retried) {
      EXPECT_TRUE(last.Retry);
      EXPECT_EQ(last.Field("fRtsControl"), UL{RTS_CONTROL_DISABLE});
      for (const char* name : {"BaudRate", "ByteSize", "Parity", "StopBits", "fBinary", "fDtrControl", "XonChar"}) {
        EXPECT_EQ(last.Field(name), first.Field(name)) << name;
      }
    }
    const SerialResult expected = last.Accepted                        ? SerialResult::Ok
                                  : last.Error == ERROR_INVALID_PARAMETER ? SerialResult::InvalidParameter
                                                                          : SerialResult::Failed;
    EXPECT_EQ(result, expected) << "the driver's outcome: " << (last.Accepted ? 0 : last.Error);

    // A refusal may come after SetCommState has set the speed (Wine does
    // so): the settings before are put back.
    ASSERT_EQ(log.size(), mark + (retried ? 2 : 1) + (last.Accepted ? 0 : 1));
    if (!last.Accepted) {
      const wuxwin::DcbLogEntry& putBack = log.back();
      EXPECT_TRUE(putBack.PutBack);
      EXPECT_TRUE(putBack.Accepted);
      EXPECT_EQ(putBack.Field("BaudRate"), UL(system.BaudRate));
      EXPECT_EQ(putBack.Field("ByteSize"), UL(system.ByteSize));
      EXPECT_EQ(putBack.Field("Parity"), UL(system.Parity));
      EXPECT_EQ(putBack.Field("StopBits"), UL(system.StopBits));
    }

    platform::LineSettings now;
    ASSERT_TRUE(port->GetLine(now));
    const bool set = result == SerialResult::Ok;
    const platform::LineSettings& line = set ? asked : before;
    EXPECT_EQ(now.BaudRate, line.BaudRate);
    if (!set || c.formatReadBack) {
      EXPECT_EQ(now.ByteSize, line.ByteSize);
      EXPECT_EQ(now.Parity, line.Parity);
      EXPECT_EQ(now.StopBits, line.StopBits);
    }
  }
}

// The seam acts only where the variable names a log: without it the toggle
// goes to the driver alone, and nothing is tried again or written.
TEST_F(SerialLine, WithoutTheSeamTheToggleIsNotTriedAgain) {
  auto port = OpenPort();
  ASSERT_NE(port, nullptr);
  platform::LineSettings before;
  ASSERT_TRUE(port->GetLine(before));
  wchar_t logPath[MAX_PATH * 2] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", logPath, MAX_PATH * 2), 0u)
      << "run-under-wine sets WUX_TEST_DCB_LOG";
  const size_t mark = wuxwin::ReadDcbLog().size();

  platform::LineSettings asked = before;
  asked.BaudRate = before.BaudRate == 9600 ? 19200 : 9600;
  asked.RtsToggle = true;
  SetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", nullptr);
  const SerialResult withToggle = port->SetLine(asked);
  asked.RtsToggle = false;
  const SerialResult withoutToggle = port->SetLine(asked);
  SetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", logPath);

  EXPECT_EQ(wuxwin::ReadDcbLog().size(), mark);
  EXPECT_EQ(withoutToggle, SerialResult::Ok);
  if (wuxwin::UnderWine()) {
    // Wine 8 refuses RTS_CONTROL_TOGGLE with ERROR_NOT_SUPPORTED: a failure
    // other than an invalid parameter. (A Windows driver may take it.)
    EXPECT_EQ(withToggle, SerialResult::Failed);
  }
}

// Every operation of the port fails as often as it was told to, then works
// again; an injected Close leaves the port open and usable.
TEST_F(SerialLine, InjectedFaultsFailTheNextCallsOfTheirOperation) {
  auto port = OpenPort();
  ASSERT_NE(port, nullptr);
  uint8_t buffer[32] = {};
  uint32_t count = 0;
  platform::LineSettings line;
  ASSERT_TRUE(port->GetLine(line));
  ASSERT_TRUE(port->SetTimeouts({0, 0, 50, 0, 500}));
  struct Case {
    SerialFault fault;
    const char* name;
    std::function<bool()> call;
  };
  const Case cases[] = {
      {SerialFault::Open, "Open", [&] { return platform::SerialPort::Open(com_) != nullptr; }},
      {SerialFault::SetupQueues, "SetupQueues", [&] { return port->SetupQueues(4096, 4096); }},
      {SerialFault::GetProperties, "GetProperties", [&] { return port->GetProperties(); }},
      {SerialFault::GetLine, "GetLine", [&] { return port->GetLine(line); }},
      {SerialFault::SetLine, "SetLine", [&] { return port->SetLine(line) == SerialResult::Ok; }},
      {SerialFault::SetTimeouts, "SetTimeouts", [&] { return port->SetTimeouts({0, 0, 50, 0, 500}); }},
      {SerialFault::Read, "Read", [&] { return port->Read(buffer, 1, count, 2000); }},
      {SerialFault::Write, "Write", [&] { return port->Write(frames::Acknowledged.data(), 3, count, 2000); }},
      {SerialFault::BytesWaiting, "BytesWaiting", [&] { return port->BytesWaiting(count); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.call()) << "works before";
    platform::InjectSerialFault(c.fault, 2);
    EXPECT_FALSE(c.call());
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(c.call()) << "works again after two";
    platform::InjectSerialFault(c.fault);
    platform::ClearSerialFaults();
    EXPECT_TRUE(c.call()) << "a cleared fault is gone";
  }

  platform::InjectSerialFault(SerialFault::Close);
  EXPECT_FALSE(port->Close());
  ASSERT_TRUE(port->Write(frames::ReadRegister7.data(), 9, count, 2000)) << "still open";
  EXPECT_EQ(count, 9u);
  EXPECT_TRUE(motor_.WaitForRequests(1, 5000));
  EXPECT_TRUE(port->Close());
}

}  // namespace
