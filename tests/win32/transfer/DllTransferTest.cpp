// The loader's transfer through the real DLLs, loaded as QvmFileLoader.exe
// loads them (LoadLibraryW, GetProcAddress by plain name, SetComDLL with the
// communication library's handle), into a simulated motor over a COM port of
// the Wine prefix and over UDP: what the motor holds and received, files the
// header check rejects, a motor that gives no answer, the waits for safe mode
// and the flash check, and the debug dump in a folder whose name is not
// ASCII.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win32/support/OwnAddress.h"
#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/support/TempDir.h"
#include "tests/win32/support/Text.h"
#include "tests/win32/transfer/LoaderDlls.h"
#include "tests/win32/transfer/MotorSteps.h"
#include "tests/win32/transfer/SetupFiles.h"
#include "tests/win32/transfer/TransferScene.h"

namespace wintransfer {
namespace {

enum class Link { ComPort, Udp };

// The loader bound to the communication library, and a motor to connect to.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dlls.SetComDLL(dlls.Com), 0); }
  // Starts the motor on the link and connects the loader to it: the
  // connect's result (1 when the motor answered).
  int Connect(Link link) {
    if (link == Link::ComPort) {
      const int com = motor.AddPty();
      motor.Start();
      return dlls.Configure(com);
    }
    const std::string address = wuxwin::OwnAddress("1.1");
    motor.AddUdp(address);
    motor.Start();
    return dlls.ConfigureEthernet(wuxwin::Wide(address), L"");
  }
  wuxwin::RemoteMotor motor;
  LoaderDlls dlls;
  wuxwin::TempDir dir;
};

struct TransferCase {
  const char* name;
  Link link;
  bool flash;
};
void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.name; }

class DllTransfer : public LoaderTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(DllTransfer, WritesTheSetupFileIntoTheMotor) {
  const TransferCase& c = GetParam();
  PresetSceneMotor(motor);
  ASSERT_EQ(Connect(c.link), 1);
  const std::wstring path = WriteSetupFile(dir / L"setup.qvm", SceneFile());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlls.wTransferFile(path, c.flash, false), 1);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // After a flash save the loader gives the motor 3 s.
  if (c.flash) {
    EXPECT_GE(ms, 2900);
  }

  std::vector<std::string> expected = SceneSteps(c.flash);
  expected.insert(expected.begin(), LinkPoll);
  const auto requests = motor.Requests();
  EXPECT_EQ(Steps(requests), expected);
  for (const auto& r : requests) {
    EXPECT_TRUE(r.Answered) << Step(r);
    EXPECT_EQ(r.Link, c.link == Link::ComPort ? wuxsim::LinkKind::Serial : wuxsim::LinkKind::Udp) << Step(r);
  }
  ExpectSceneResult(motor, c.flash);
}

INSTANTIATE_TEST_SUITE_P(Links, DllTransfer,
                         ::testing::Values(TransferCase{"ComPort", Link::ComPort, false},
                                           TransferCase{"ComPortWithFlash", Link::ComPort, true},
                                           TransferCase{"Udp", Link::Udp, false},
                                           TransferCase{"UdpWithFlash", Link::Udp, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class DllRejectedFile : public LoaderTest, public ::testing::WithParamInterface<RejectedFile> {};

// Refused before anything is sent. The next transfer's first request is
// the first the motor gets after the connect: nothing came in between.
TEST_P(DllRejectedFile, EndsWithItsHeaderCodeAndReachesNothing) {
  ASSERT_EQ(Connect(Link::ComPort), 1);
  const std::wstring rejected = dir / L"rejected.qvm";
  WriteBytes(rejected, GetParam().text);
  EXPECT_EQ(static_cast<uint32_t>(dlls.wTransferFile(rejected, true, true)), GetParam().result);
  EXPECT_EQ(motor.Register(20), 0);
  EXPECT_FALSE(motor.SafeMode());

  const std::wstring good = WriteSetupFile(dir / L"good.qvm", File("80", "0", {Rec(20, 5)}));
  EXPECT_EQ(dlls.wTransferFile(good, false, false), 1);
  const std::vector<std::string> steps = Steps(motor.Requests());
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[0], LinkPoll);
  EXPECT_EQ(steps[1], "native read 255 20 0 0");
  EXPECT_EQ(motor.NoiseBytes(), 0u);
  EXPECT_EQ(motor.Register(20), 5);
}

INSTANTIATE_TEST_SUITE_P(HeaderCodes, DllRejectedFile, ::testing::ValuesIn(RejectedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

struct SilenceCase {
  const char* name;
  wuxsim::FaultKnobs faults;
};
void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class ConfigureWithoutAnswer : public LoaderTest, public ::testing::WithParamInterface<SilenceCase> {};

// The link poll: 51 reads of register 1 at address 255, each of 10
// attempts, then -2. A silent motor keeps each attempt waiting for its
// time-out (about two minutes in all); a garbled answer fails it at once.
TEST_P(ConfigureWithoutAnswer, FailsAfterTheWholeLinkPoll) {
  motor.SetFaults(GetParam().faults);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(Link::ComPort), -2);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> steps = Steps(motor.Requests());
  EXPECT_EQ(steps, std::vector<std::string>(510, LinkPoll));
  if (GetParam().faults.Silent) {
    EXPECT_GE(seconds, 60) << "attempts that did not wait for their time-out";
  }
  EXPECT_EQ(motor.Register(20), 0);
}

INSTANTIATE_TEST_SUITE_P(Motors, ConfigureWithoutAnswer,
                         ::testing::Values(SilenceCase{"Silent", {.Silent = true}},
                                           SilenceCase{"AnswersGarbled", {.CorruptIndex = 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlashStepCase {
  const char* name;
  bool flash;
  wuxsim::FaultKnobs (*faults)();  // from after the connect on
  int result;
  // The transfer's requests with repeats folded: "STEP xN" for N > 1.
  std::vector<std::string> steps;
  int minSeconds;  // the time limits it must wait out
  int maxSeconds;
};
void PrintTo(const FlashStepCase& c, std::ostream* out) { *out << c.name; }

wuxsim::FaultKnobs Silent() { return {.Silent = true}; }
// The first reply, safe mode's 3 bytes, is too short for byte 10 to be
// spoiled; the second, the first check read's, is spoiled.
wuxsim::FaultKnobs SecondReplySpoiled() { return {.CorruptIndex = 10, .FaultyReplies = 2}; }

std::vector<std::string> Folded(const std::vector<std::string>& steps) {
  std::vector<std::string> folded;
  size_t i = 0;
  while (i < steps.size()) {
    size_t n = 1;
    while (i + n < steps.size() && steps[i + n] == steps[i]) ++n;
    folded.push_back(n > 1 ? steps[i] + " xN" : steps[i]);
    i += n;
  }
  return folded;
}

class DllSafeModeAndFlash : public LoaderTest, public ::testing::WithParamInterface<FlashStepCase> {};

// A file without registers: the transfer goes straight to safe mode. The
// loader's waits run on the system's tick count: 20 s for safe mode before
// the writes, then 15 s for it again before the flash save (else 9999), or
// 20 s for leaving it (the result stays 1): 35 s and 40 s against a silent
// motor. The check register 202 is read once before and once after the
// flash save; a lost first read counts as 0, so a good save ends with 8888.
TEST_P(DllSafeModeAndFlash, EndsAsTheMotorAnswers) {
  const FlashStepCase& c = GetParam();
  motor.SetRegister(202, 5);
  ASSERT_EQ(Connect(Link::ComPort), 1);
  motor.SetFaults(c.faults());
  motor.ClearRequests();
  const std::wstring path = WriteSetupFile(dir / L"setup.qvm", File("80", "0", {}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlls.wTransferFile(path, c.flash, false), c.result);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  EXPECT_EQ(Folded(Steps(motor.Requests())), c.steps);
  EXPECT_GE(seconds, c.minSeconds);
  EXPECT_LE(seconds, c.maxSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Motors, DllSafeModeAndFlash,
    ::testing::Values(
        FlashStepCase{"SilentWithFlashEndsWith9999", true, Silent, 9999,
                      {"command entersafemode 255 0 0 0 xN", "native read 255 202 5 0",
                       "command entersafemode 255 0 0 0 xN"},
                      34, 60},
        FlashStepCase{"SilentWithoutFlashStillEndsWithOne", false, Silent, 1,
                      {"command entersafemode 255 0 0 0 xN", "command exitsafemode 255 0 0 0 xN"}, 39, 65},
        FlashStepCase{"FirstCheckReadLostEndsWith8888", true, SecondReplySpoiled, 8888,
                      {"command entersafemode 255 0 0 0", "native read 255 202 5 0", "command entersafemode 255 0 0 0",
                       "command writeflash 255 0 0 0", "native read 255 202 5 0"},
                      0, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// QFDebug set for the test's time, in the C run-time's environment that the
// loader reads with getenv (SetEnvironmentVariableW alone would not reach it).
class DebugVariable {
 public:
  DebugVariable() { _wputenv(L"QFDebug=1"); }
  ~DebugVariable() { _wputenv(L"QFDebug="); }
};

struct DumpCase {
  const char* name;
  const wchar_t* folder;
  bool ansiEntry;  // TransferFile with the name in the ANSI code page, else wTransferFile
};
void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

class DebugDump : public LoaderTest, public ::testing::WithParamInterface<DumpCase> {};

// The dump goes beside the setup file, whatever characters its folder's
// name holds: one line per register in text order, with Windows line ends.
TEST_P(DebugDump, LandsBesideTheSetupFile) {
  const DumpCase& c = GetParam();
  const std::wstring folder = dir / c.folder;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << wuxwin::ErrorText(GetLastError());
  const std::wstring path = WriteSetupFile(folder + L"\\setup.qvm", SceneFile());
  std::string ansiPath;
  if (c.ansiEntry) {
    bool lossy = false;
    ansiPath = wuxwin::Ansi(path, &lossy);
    if (lossy) {
      GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no characters for the folder's name";
    }
  }
  PresetSceneMotor(motor);
  ASSERT_EQ(Connect(Link::ComPort), 1);
  {
    const DebugVariable debug;
    EXPECT_EQ(c.ansiEntry ? dlls.TransferFile(ansiPath.c_str(), 0) : dlls.wTransferFile(path, false, false), 1);
  }
  ASSERT_TRUE(Exists(folder + L"\\tx_buffer.txt")) << "no dump beside " << wuxwin::Narrow(path);
  EXPECT_EQ(ReadBytes(folder + L"\\tx_buffer.txt"), "100=-7\r\n20=5\r\n21=4863\r\n");
  EXPECT_EQ(motor.Register(21), 0x12FF);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DebugDump,
    ::testing::Values(
        // Greek and Japanese are outside every ANSI code page of Western Windows.
        DumpCase{"WideNameThroughwTransferFile", L"Pr\u00fcfstand \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c", false},
        DumpCase{"AnsiNameThroughTransferFile", L"Pr\u00fcfstand \u00e4\u00f6\u00fc\u00df \u00e9", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader finds the functions it needs in the module it is given, by
// their plain names: its own module lacks ReadRegister (-7); a null handle
// binds nothing and changes nothing.
TEST(LoaderBinding, TakesTheCommunicationLibraryByItsHandle) {
  LoaderDlls dlls;
  EXPECT_EQ(dlls.SetComDLL(nullptr), 0);
  EXPECT_EQ(dlls.SetComDLL(dlls.Loader), -7);
  EXPECT_EQ(dlls.SetComDLL(dlls.Com), 0);
  char buffer[64] = {};
  int length = 0;
  EXPECT_EQ(dlls.GetDLLVersion(buffer, &length), 1);
  EXPECT_STREQ(buffer, "V1.03.023, COM_DLL: V1.05.049");
  EXPECT_EQ(length, 29);
}

}  // namespace
}  // namespace wintransfer
