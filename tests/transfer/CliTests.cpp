// The console program QvmFileLoader run as a child process: its binding, the
// banner, the argument checks in their order, every message and exit code.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/Device.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

// Printed after the banner when the file or the port is left out; the NoArguments and OnlyTheFile
// cases expect exactly these lines, with status 255.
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

// The whole output when binding fails: no banner comes before it, because both library tests
// compare the full output with these lines alone.
const std::vector<std::string> MissingLibraries = {
    "dll's are missing or corrupted!",
    "needed:",
    "Wux_Com_control.dll",
    "Wux_QvmFileloader.dll",
};

// `a` is taken by value, so the caller's vector (Banner, say) is left as it was; Join(Banner,
// {"x"}) gives Banner's lines followed by "x".
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using CliTest = ProgramFolder;

// One run with `args` after the program's name, the lines expected after Banner, and the exit
// status expected.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // after the banner and the version line
  int status;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class CliArguments : public CliTest, public ::testing::WithParamInterface<ArgumentCase> {};

// "{com}" in an expected line stands for the test's COM folder.
TEST_P(CliArguments, PrintsItsLineAndEndsWithItsCode) {
  const ArgumentCase& c = GetParam();
  const ProgramRun run = Run(c.args);
  std::vector<std::string> lines = c.lines;
  // Only the first "{com}" of a line is replaced; 5 is its length. "Port COM4 is {com}/COM4: no
  // such device" becomes "Port COM4 is <dir>/com/COM4: no such device".
  for (std::string& line : lines) {
    if (const size_t at = line.find("{com}"); at != std::string::npos) line.replace(at, 5, dir / "com");
  }
  // The banner comes first even when the usage text or an argument error follows.
  EXPECT_EQ(run.Lines(), Join(Banner, lines)) << run.Output;
  // The cases expect 255 for a malformed argument, 254 for a port outside the range and 253 when
  // the port cannot be opened.
  EXPECT_EQ(run.Status, c.status);
}

// Checks run in order: F, S, the file, X, the port range, the connection.
INSTANTIATE_TEST_SUITE_P(
    Checks, CliArguments,
    ::testing::Values(
        ArgumentCase{"NoArguments", {}, Usage, 255},
        ArgumentCase{"OnlyTheFile", {"setup.qvm"}, Usage, 255},
        ArgumentCase{"FlashNotANumber", {"missing.qvm", "x", "yes"}, {" Parameter [F] is not a number"}, 255},
        ArgumentCase{"SilentNotANumber", {"missing.qvm", "x", "1", "s"}, {" Parameter [S] is not a number"}, 255},
        ArgumentCase{"FileMissing", {"missing.qvm", "x", "1", "1"}, {"Couldnt find the file: missing.qvm"}, 255},
        ArgumentCase{"PortNotANumber", {"setup.qvm", "x"}, {" Parameter [X] is not a number"}, 255},
        ArgumentCase{"PortAboveRange", {"setup.qvm", "256"}, {"Illegal COM port number! 256"}, 254},
        ArgumentCase{"PortBelowRange", {"setup.qvm", "-1"}, {"Illegal COM port number! -1"}, 254},
        ArgumentCase{"PortBeyond32Bits", {"setup.qvm", "4294967296"}, {" Parameter [X] is not a number"}, 255},
        ArgumentCase{"NoMotorOnPort", {"setup.qvm", "4"},
                     {"Could not open port: COM4", "Port COM4 is {com}/COM4: no such device"}, 253},
        ArgumentCase{"PortReadUpToTheFirstOtherCharacter", {"setup.qvm", "4x"},
                     {"Could not open port: COM4", "Port COM4 is {com}/COM4: no such device"}, 253}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case puts one fake from WUX_FAKE_DIR in place of a real library, so that binding fails in
// one particular way.
struct LibraryCase {
  const char* name;
  const char* comLibrary;     // "" the real one
  const char* loaderLibrary;  // "" the real one, "-" none
};
void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

class CliLibraries : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(CliLibraries, ReportsMissingLibrariesAndNothingElse) {
  const LibraryCase& c = GetParam();
  TempDir dir;
  const std::string fakes = WUX_FAKE_DIR;
  // `*c.comLibrary` is false for "", and the empty path makes InstallProgram use the real library.
  const std::string com = *c.comLibrary ? fakes + "/" + c.comLibrary : "";
  // "-" maps to "" like the empty name, so the real loader is installed first and then deleted
  // below.
  const std::string loader = *c.loaderLibrary && std::string(c.loaderLibrary) != "-"
                                 ? fakes + "/" + c.loaderLibrary : "";
  InstallProgram(dir.Path(), com, loader);
  if (std::string(c.loaderLibrary) == "-") std::filesystem::remove(dir / "Wux_QvmFileloader.so");
  // This test has no ProgramFolder fixture and no COM folder, because the run must end at binding
  // before any port is looked at.
  const ProgramRun run = RunProgram(dir / "QvmFileLoader", {"setup.qvm", "4"});
  EXPECT_EQ(run.Lines(), MissingLibraries) << run.Output;
  EXPECT_EQ(run.Status, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Binding, CliLibraries,
    ::testing::Values(LibraryCase{"LoaderMissing", "", "-"},
                      LibraryCase{"LoaderWithoutConfigureEthernet", "", "loader-no-ethernet/Wux_QvmFileloader.so"},
                      LibraryCase{"ComLibraryTheLoaderCannotBind", "comlib-unbindable/Wux_Com_control.so", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Binding fails even with no arguments, and the program reports the missing libraries instead of
// the usage text, so binding comes before the argument checks.
TEST(CliLibrariesTest, ComLibraryMissing) {
  TempDir dir;
  InstallProgram(dir.Path());
  std::filesystem::remove(dir / "Wux_Com_control.so");
  const ProgramRun run = RunProgram(dir / "QvmFileLoader", {});
  EXPECT_EQ(run.Lines(), MissingLibraries) << run.Output;
  EXPECT_EQ(run.Status, 255);
}

// Port 0 passes the range check; the loader connects nothing and the transfer
// reports "not connected".
TEST_F(CliTest, PortZeroTransfersWithoutLink) {
  SetupFile empty;
  // A SetupFile with its defaults, written to empty.qvm in the program folder.
  WriteSetupFile(dir / "empty.qvm", empty);
  const ProgramRun run = Run({"empty.qvm", "0"});
  EXPECT_EQ(run.Lines(), Join(Banner, {"Transfering file... Please wait ",
                                       "Transfer finished, retuncode: 3 : Failed"}))
      << run.Output;
  // The exit status is the loader's return code itself: 3.
  EXPECT_EQ(run.Status, 3);
}

// A rejected header ends with 0x80000000 + code; the shell sees 128 + code so
// that it never reads as 1.
TEST_F(CliTest, RejectedHeaderNeverLooksLikeSuccess) {
  wuxsim::Device device;
  device.AddPty(dir / "com/COM4");
  device.Start();
  SetupFile old;
  // This version is refused at the header. The code printed is 0x80000000 + 3, read as a signed
  // 32-bit number: -2147483648 + 3 = -2147483645, while the shell sees 128 + 3 = 131.
  old.KelvarVersion = "1.08.059";
  WriteSetupFile(dir / "old.qvm", old);
  WriteFile(dir / "blank.qvm", "");
  ProgramRun run = Run({"old.qvm", "4"});
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: -2147483645 : Failed") << run.Output;
  EXPECT_EQ(run.Status, 131);
  run = Run({"blank.qvm", "4"});
  // An empty file is refused with code 1: -2147483648 + 1 = -2147483647, and the status is 129.
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: -2147483647 : Failed") << run.Output;
  EXPECT_EQ(run.Status, 129);
}

TEST_F(CliTest, TransferPassesAndEndsWithOne) {
  wuxsim::Device device;
  device.AddPty(dir / "com/COM4");
  // Register 20 starts at 0x100, so the 5 it holds afterwards can only come from the transfer.
  device.SetRegister(20, 0x100);
  device.Start();
  const ProgramRun run = Run({"setup.qvm", "4"});
  EXPECT_EQ(run.Lines(), Join(Banner, {"Transfering file... Please wait ",
                                       "Transfer finished, retuncode: 1 : Passed"}))
      << run.Output;
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(device.Register(20), 5);
}

// The current folder is the program's by the time the file is looked up.
TEST_F(CliTest, RelativeFileNameIsFoundInTheProgramFolder) {
  wuxsim::Device device;
  device.AddPty(dir / "com/COM4");
  device.Start();
  TempDir elsewhere;
  SetupFile decoy;
  decoy.KelvarVersion = "1.00.000";  // would be rejected if this one were read
  WriteSetupFile(elsewhere / "setup.qvm", decoy);
  // The third argument makes `elsewhere` the current folder at launch. The passing result and
  // register 20 holding 5 show that the program folder's setup.qvm was read, not the decoy.
  const ProgramRun run = Run({"setup.qvm", "4"}, {}, elsewhere.Path());
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 1 : Passed") << run.Output;
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(device.Register(20), 5);

  // This file exists only in the launch folder, so the lookup in the program folder fails.
  WriteSetupFile(elsewhere / "only-here.qvm", decoy);
  const ProgramRun missing = Run({"only-here.qvm", "4"}, {}, elsewhere.Path());
  EXPECT_EQ(missing.Lines().back(), "Couldnt find the file: only-here.qvm");
}

// An error inside the loader (here the debug dump that cannot be written)
// ends the transfer as a failed one: the loader reports -2 and the program
// prints its result line, not a crash.
TEST_F(CliTest, ErrorInsideTheLoaderEndsAsAFailedTransfer) {
  wuxsim::Device device;
  device.AddPty(dir / "com/COM4");
  device.Start();
  // A folder named tx_buffer.txt stands where the dump would go, so writing the dump fails inside
  // the loader.
  std::filesystem::create_directory(dir / "tx_buffer.txt");
  const ProgramRun run = Run({dir / "setup.qvm", "4"}, {"QFDebug=1"});
  ASSERT_FALSE(run.Lines().empty()) << run.Output;
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: -2 : Failed") << run.Output;
  // The result -2 reaches the shell as 254.
  EXPECT_EQ(run.Status, 254);
}

// The debug dump of a file given by its bare name goes beside the file, in
// the program's folder.
TEST_F(CliTest, DebugDumpOfABareNameLandsBesideTheFile) {
  wuxsim::Device device;
  device.AddPty(dir / "com/COM4");
  device.Start();
  // "yes" turns the dump on as well as "1" does.
  const ProgramRun run = Run({"setup.qvm", "4"}, {"QFDebug=yes"});
  EXPECT_EQ(run.Status, 1) << run.Output;
  // One "register=value" line per record sent, ended by CRLF.
  EXPECT_EQ(ReadFile(dir / "tx_buffer.txt"), "20=5\r\n");
}

struct FlashCase {
  const char* name;
  std::vector<std::string> extra;  // arguments after the port
  bool flash;
};
void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.name; }

class CliFlashFlag : public CliTest, public ::testing::WithParamInterface<FlashCase> {};

// The transfer passes in every case. Only the end of the transfer differs: a flash save when F is
// above zero, and leaving safe mode otherwise.
TEST_P(CliFlashFlag, SavesInFlashOnlyAboveZero) {
  wuxsim::Device device;
  device.AddPty(dir / "com/COM4");
  device.Start();
  std::vector<std::string> args{"setup.qvm", "4"};
  args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
  const ProgramRun run = Run(args);
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 1 : Passed") << run.Output;
  bool flashed = false;
  bool left = false;
  // The whole request log is scanned, so one such request anywhere is enough to count.
  for (const auto& r : device.Requests()) {
    flashed = flashed || r.Kind == "writeflash";
    left = left || r.Kind == "exitsafemode";
  }
  EXPECT_EQ(flashed, GetParam().flash);
  // Each run ends in exactly one of the two ways.
  EXPECT_EQ(left, !GetParam().flash);
}

// "Seven" also passes S=0, so the status text is printed, and this must not change the flash
// decision.
INSTANTIATE_TEST_SUITE_P(
    Flag, CliFlashFlag,
    ::testing::Values(FlashCase{"Absent", {}, false}, FlashCase{"Zero", {"0"}, false},
                      FlashCase{"Negative", {"-1"}, false}, FlashCase{"One", {"1"}, true},
                      FlashCase{"Seven", {"7", "0"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
