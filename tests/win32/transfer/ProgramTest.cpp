// QvmFileLoader.exe as a child process: its argument checks in their order,
// every message, and the whole 32-bit exit code (on Windows a rejected setup
// file leaves as 0x80000000 + its header code, -1 as 0xFFFFFFFF, with no
// mapping onto a byte as on Linux); transfers with and without flash, a
// relative name looked up in the program's folder, paths with blanks and
// characters outside ASCII, the debug dump, and missing DLLs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/support/RemoteMotor.h"
#include "tests/win32/support/Text.h"
#include "tests/win32/transfer/MotorSteps.h"
#include "tests/win32/transfer/ProgramFolder.h"
#include "tests/win32/transfer/SetupFiles.h"
#include "tests/win32/transfer/TransferScene.h"

namespace wintransfer {
namespace {

constexpr DWORD ExitBadArgument = 0xFFFFFFFF;  // -1
constexpr DWORD ExitMinusTwo = 0xFFFFFFFE;  // -2: a port out of range, or a failed transfer

const std::vector<std::string> Usage = {
    "Usage:QvmFileLoader [Filename.qvm] [x] [F] [S]",
    "X: Comport number, exc. COM1 enter 1",
    "F: save in flash option, exc. do save in flash enter 1 otherwise leave empty or enter 0",
    "S: silent or not, if left out or = 1, then it will be silent otherwise it will return status text's",
    "   errors are always printet regardless of this setting.",
    " exc. load Setup1_Vyr40 and use COM4 do save in flash.",
    "QvmFileLoader Setup1_Vyr60.qvm 4 1",
    "application returns 1 = ok, anything else = !ok ",
    "",
    "------------------------------",
};

const std::vector<std::string> MissingLibraries = {
    "dll's are missing or corrupted!",
    "needed:",
    "Wux_Com_control.dll",
    "Wux_QvmFileloader.dll",
};

std::vector<std::string> ResultLines(int32_t result) {
  return {"Transfering file... Please wait ",
          "Transfer finished, retuncode: " + std::to_string(result) + " : " + (result == 1 ? "Passed" : "Failed")};
}

struct ArgumentCase {
  const char* name;
  std::vector<std::wstring> args;
  std::vector<std::string> lines;  // after the banner and the version line
  DWORD exitCode;
};
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ProgramArguments : public ProgramFolder, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ProgramArguments, PrintsItsLineAndEndsWithItsCode) {
  const ArgumentCase& c = GetParam();
  const wuxwin::ProgramRun run = Run(c.args);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Lines(), Join(Banner, c.lines)) << run.Output;
  EXPECT_EQ(run.ExitCode, c.exitCode);
}

// Checks run in order: F, S, the file, X, the port range.
INSTANTIATE_TEST_SUITE_P(
    Checks, ProgramArguments,
    ::testing::Values(
        ArgumentCase{"NoArguments", {}, Usage, ExitBadArgument},
        ArgumentCase{"OnlyTheFile", {L"setup.qvm"}, Usage, ExitBadArgument},
        ArgumentCase{"FlashNotANumber", {L"missing.qvm", L"x", L"yes"}, {" Parameter [F] is not a number"},
                     ExitBadArgument},
        ArgumentCase{"SilentNotANumber", {L"missing.qvm", L"x", L"1", L"s"}, {" Parameter [S] is not a number"},
                     ExitBadArgument},
        ArgumentCase{"FileMissing", {L"missing.qvm", L"x", L"1", L"1"}, {"Couldnt find the file: missing.qvm"},
                     ExitBadArgument},
        ArgumentCase{"PortNotANumber", {L"setup.qvm", L"x"}, {" Parameter [X] is not a number"}, ExitBadArgument},
        ArgumentCase{"PortAboveRange", {L"setup.qvm", L"256"}, {"Illegal COM port number! 256"}, ExitMinusTwo},
        ArgumentCase{"PortBelowRange", {L"setup.qvm", L"-1"}, {"Illegal COM port number! -1"}, ExitMinusTwo},
        ArgumentCase{"PortBeyond32Bits", {L"setup.qvm", L"4294967296"}, {" Parameter [X] is not a number"},
                     ExitBadArgument},
        // Port 0 connects nothing. A folder passes the program's own check;
        // the loader finds no file to read: 2.
        ArgumentCase{"FolderAsTheFile", {L"..", L"0"}, ResultLines(2), 2},
        // A file without registers reads nothing and finds no link: 3.
        ArgumentCase{"PortZero", {L"empty.qvm", L"0"}, ResultLines(3), 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct LibraryCase {
  const char* name;
  const wchar_t* missing;
};
void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

class ProgramLibraries : public ProgramFolder, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(ProgramLibraries, MissingDllIsReportedAndNothingElse) {
  ASSERT_TRUE(DeleteFileW((dir / GetParam().missing).c_str())) << wuxwin::ErrorText(GetLastError());
  const wuxwin::ProgramRun run = Run({L"setup.qvm", L"4"});
  EXPECT_EQ(run.Lines(), MissingLibraries) << run.Output;
  EXPECT_EQ(run.ExitCode, ExitBadArgument);
}

INSTANTIATE_TEST_SUITE_P(Dlls, ProgramLibraries,
                         ::testing::Values(LibraryCase{"ComLibraryMissing", L"Wux_Com_control.dll"},
                                           LibraryCase{"LoaderMissing", L"Wux_QvmFileloader.dll"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProgramRejectedFile : public ProgramFolder, public ::testing::WithParamInterface<RejectedFile> {};

// The whole result is the exit code, so no header code reads as 1; the
// motor gets the connect's link poll and nothing of the file.
TEST_P(ProgramRejectedFile, EndsWithTheWholeHeaderResult) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  WriteBytes(dir / L"rejected.qvm", GetParam().text);
  const wuxwin::ProgramRun run = Run({L"rejected.qvm", std::to_wstring(com), L"1"});
  EXPECT_EQ(run.Lines(), Join(Banner, ResultLines(static_cast<int32_t>(GetParam().result)))) << run.Output;
  EXPECT_EQ(run.ExitCode, GetParam().result);
  EXPECT_EQ(Steps(motor.Requests()), std::vector<std::string>{LinkPoll});
  EXPECT_EQ(motor.Register(20), 0);
}

INSTANTIATE_TEST_SUITE_P(HeaderCodes, ProgramRejectedFile, ::testing::ValuesIn(RejectedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlashCase {
  const char* name;
  std::vector<std::wstring> extra;  // arguments after the port
  bool flash;
};
void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.name; }

class ProgramTransfer : public ProgramFolder, public ::testing::WithParamInterface<FlashCase> {};

// F above 0 saves in flash; S changes nothing. The motor gets the whole
// transfer in order and ends as the file says.
TEST_P(ProgramTransfer, EndsWithOneAndTheMotorAsTheFileSays) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  PresetSceneMotor(motor);
  motor.Start();
  WriteSetupFile(dir / L"scene.qvm", SceneFile());
  std::vector<std::wstring> args{L"scene.qvm", std::to_wstring(com)};
  args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
  const wuxwin::ProgramRun run = Run(args);
  EXPECT_EQ(run.Lines(), Join(Banner, ResultLines(1))) << run.Output;
  EXPECT_EQ(run.ExitCode, 1u);
  std::vector<std::string> expected = SceneSteps(GetParam().flash);
  expected.insert(expected.begin(), LinkPoll);
  EXPECT_EQ(Steps(motor.Requests()), expected);
  ExpectSceneResult(motor, GetParam().flash);
}

INSTANTIATE_TEST_SUITE_P(
    Flag, ProgramTransfer,
    ::testing::Values(FlashCase{"FlashAbsent", {}, false}, FlashCase{"FlashZero", {L"0"}, false},
                      FlashCase{"FlashNegative", {L"-1"}, false}, FlashCase{"FlashOne", {L"1"}, true},
                      FlashCase{"FlashSevenSilentZero", {L"7", L"0"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

using ProgramFiles = ProgramFolder;

// The program makes its own folder the current one before it looks for the
// file: a relative name is found there, not where it was started.
TEST_F(ProgramFiles, RelativeNameIsFoundInTheProgramFolder) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  wuxwin::TempDir elsewhere;
  qvmgen::QvmFile decoy = File("80", "0", {Rec(20, 9)});
  decoy.KelvarVersion = "1.00.000";  // rejected, were it read
  WriteSetupFile(elsewhere / L"setup.qvm", decoy);
  WriteSetupFile(elsewhere / L"only-here.qvm", decoy);
  const wuxwin::ProgramRun run = Run({L"setup.qvm", std::to_wstring(com)}, {}, elsewhere.Path());
  EXPECT_EQ(run.Lines(), Join(Banner, ResultLines(1))) << run.Output;
  EXPECT_EQ(motor.Register(20), 5);
  const wuxwin::ProgramRun missing = Run({L"only-here.qvm", std::to_wstring(com)}, {}, elsewhere.Path());
  EXPECT_EQ(missing.Lines(), Join(Banner, {"Couldnt find the file: only-here.qvm"})) << missing.Output;
  EXPECT_EQ(missing.ExitCode, ExitBadArgument);
}

// The arguments arrive as wide text: a full path with blanks and letters
// from outside every ANSI code page is transferred as given.
TEST_F(ProgramFiles, FullPathWithBlanksAndWideCharacters) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  const std::wstring folder = dir / L"Setup files \u03a9 \u00e4";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << wuxwin::ErrorText(GetLastError());
  WriteSetupFile(folder + L"\\my setup \u65e5\u672c.qvm", File("80", "0", {Rec(20, 7)}));
  const wuxwin::ProgramRun run = Run({folder + L"\\my setup \u65e5\u672c.qvm", std::to_wstring(com)});
  EXPECT_EQ(run.Lines(), Join(Banner, ResultLines(1))) << run.Output;
  EXPECT_EQ(motor.Register(20), 7);
}

// A name that is not there is printed in the ANSI code page, as Windows
// programs print 8-bit text (Linux prints UTF-8).
TEST_F(ProgramFiles, MissingFileIsNamedInTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the expected line is written for code page 1252, not " << GetACP();
  const wuxwin::ProgramRun run = Run({L"fehlt_\u00e4\u00df.qvm", L"1"});
  EXPECT_EQ(run.Lines(), Join(Banner, {"Couldnt find the file: fehlt_\xe4\xdf.qvm"})) << run.Output;
  EXPECT_EQ(run.ExitCode, ExitBadArgument);
}

// QFDebug in the program's environment: the dump of a bare name lands
// beside the file, in the program's folder.
TEST_F(ProgramFiles, DebugDumpOfABareNameLandsInTheProgramFolder) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  wuxwin::TempDir elsewhere;
  const wuxwin::ProgramRun run = Run({L"setup.qvm", std::to_wstring(com)}, {L"QFDebug=yes"}, elsewhere.Path());
  EXPECT_EQ(run.ExitCode, 1u) << run.Output;
  EXPECT_EQ(ReadBytes(dir / L"tx_buffer.txt"), "20=5\r\n");
  EXPECT_FALSE(Exists(elsewhere / L"tx_buffer.txt"));
}

// An error inside the loader (a debug dump that cannot be written: a
// folder has its name) ends the transfer as a failed one, -2, not a crash.
TEST_F(ProgramFiles, ErrorInsideTheLoaderEndsWithMinusTwo) {
  wuxwin::RemoteMotor motor;
  const int com = motor.AddPty();
  motor.Start();
  ASSERT_TRUE(CreateDirectoryW((dir / L"tx_buffer.txt").c_str(), nullptr)) << wuxwin::ErrorText(GetLastError());
  const wuxwin::ProgramRun run = Run({L"setup.qvm", std::to_wstring(com)}, {L"QFDebug=1"});
  EXPECT_EQ(run.Lines(), Join(Banner, ResultLines(-2))) << run.Output;
  EXPECT_EQ(run.ExitCode, ExitMinusTwo);
  EXPECT_EQ(motor.Register(20), 0);
}

}  // namespace
}  // namespace wintransfer
