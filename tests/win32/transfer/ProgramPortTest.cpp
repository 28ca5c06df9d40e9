// QvmFileLoader.exe on a COM port that gives no connection: after
// "Could not open port: COM<n>" it names the port as Windows opens it
// (\\.\COM<n>) and the reason, and ends with -3 (0xFFFFFFFD).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/win32/support/ComPort.h"
#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/transfer/ComScene.h"
#include "tests/win32/transfer/MotorSteps.h"
#include "tests/win32/transfer/ProgramFolder.h"
#include "tests/win32/transfer/TransferScene.h"

namespace wintransfer {
namespace {

constexpr DWORD ExitNoConnection = 0xFFFFFFFD;  // -3

std::vector<std::string> NoConnection(int com, const std::string& reason) {
  const std::string n = std::to_string(com);
  return {"Could not open port: COM" + n, "Port COM" + n + " is \\\\.\\COM" + n + ": " + reason};
}

struct PortCase {
  const char* name;
  ComScene::Kind scene;
  const char* reason;
  const wchar_t* suffix;  // after the number in the port argument
};
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class ProgramPortProblem : public ProgramFolder, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ProgramPortProblem, NamesThePortAndTheReason) {
  std::string why;
  if (!ComScene::Possible(why)) GTEST_SKIP() << why;
  const PortCase& c = GetParam();
  const ComScene scene(c.scene);
  const wuxwin::ProgramRun run = Run({L"setup.qvm", std::to_wstring(scene.Number()) + c.suffix});
  EXPECT_EQ(run.Lines(), Join(Banner, NoConnection(scene.Number(), c.reason))) << run.Output;
  EXPECT_EQ(run.ExitCode, ExitNoConnection);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ProgramPortProblem,
    ::testing::Values(PortCase{"NoSuchDevice", ComScene::NoDevice, "no such device", L""},
                      // "4x" reads as 4.
                      PortCase{"NumberReadUpToTheFirstOtherCharacter", ComScene::NoDevice, "no such device", L"x"},
                      PortCase{"NotASerialDevice", ComScene::NotSerial, "not a serial device", L""}),
    [](const auto& info) { return std::string(info.param.name); });

using ProgramPort = ProgramFolder;

// The port opens and every answer fails its check: the link poll gives up
// after its 510 attempts, within seconds.
TEST_F(ProgramPort, NoMotorAnswers) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.SetFaults({.CorruptIndex = 0});
  motor.Start();
  const wuxwin::ProgramRun run = Run({L"setup.qvm", std::to_wstring(com)});
  EXPECT_EQ(run.Lines(), Join(Banner, NoConnection(com, "opened, but no motor answered"))) << run.Output;
  EXPECT_EQ(run.ExitCode, ExitNoConnection);
  EXPECT_EQ(Steps(motor.Requests()), std::vector<std::string>(510, LinkPoll));
}

// Windows opens a COM port for one program at a time. Wine 8 lets a second
// opener in, so there the program reaches the motor: skipped.
TEST_F(ProgramPort, HeldByAnotherProgram) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  wuxwin::ComPort held(com);
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(com);
  const HANDLE second = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (second != INVALID_HANDLE_VALUE) {
    CloseHandle(second);
    GTEST_SKIP() << "COM ports are not held exclusively here (Wine): a second opening succeeds";
  }
  const wuxwin::ProgramRun run = Run({L"setup.qvm", std::to_wstring(com)});
  EXPECT_EQ(run.Lines(), Join(Banner, NoConnection(com, "held by another program"))) << run.Output;
  EXPECT_EQ(run.ExitCode, ExitNoConnection);
  EXPECT_TRUE(motor.Requests().empty());
}

}  // namespace
}  // namespace wintransfer
