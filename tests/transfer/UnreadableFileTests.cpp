// A setup file that is there but cannot be read is no setup file to read: the
// transfer ends with 2 before anything reaches the motor, through both
// exports and through the program, and not with -2 as a failure on the line.
//
// The tests run as root, whom permission bits do not stop. A file of mode 000
// is made unreadable for the test's thread by taking the capabilities that
// override them out of the thread's effective set (PermissionBitsHold), and
// for the program by starting it without them (WithPermissionBitsHolding).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/Device.h"
#include "tests/support/PermissionBits.h"
#include "tests/transfer/LoaderOnLine.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;

// Writes a setup file that would write 5 to register 20 and takes every
// permission from it.
std::string WithoutPermissions(const std::string& path) {
  WriteSetupFile(path, File("80", "0", {{20, 5}}));
  fs::permissions(path, fs::perms::none);
  return path;
}

struct UnreadableCase {
  const char* name;
  // The file to transfer, made in the folder given.
  std::string (*file)(const std::string& folder);
};
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableFile : public LoaderOnLine, public ::testing::WithParamInterface<UnreadableCase> {};

// Connected, so that whatever the transfer sent would reach the motor. As for
// a missing file, the port stays open.
TEST_P(UnreadableFile, IsNoSetupFileAndNothingIsSent) {
  Connect();
  const std::string path = GetParam().file(dir.Path());
  const wuxtest::PermissionBitsHold bits;
  EXPECT_EQ(libs.wTransferFile(Wide(path), false, false), 2);
  EXPECT_EQ(libs.TransferFile(path.c_str(), true), 2);
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(PortHeld());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    ::testing::Values(
        // Opening is refused.
        UnreadableCase{"NoReadPermission",
                       [](const std::string& folder) { return WithoutPermissions(folder + "/setup.qvm"); }},
        // Opening succeeds and the read fails with EIO: the process's own
        // memory as a regular file, read from address 0, where nothing is
        // mapped.
        UnreadableCase{"ReadFails", [](const std::string&) { return std::string("/proc/self/mem"); }}),
    [](const auto& info) { return std::string(info.param.name); });

using CliUnreadableFile = ProgramFolder;

// The program's own check only asks whether the name is there; the loader's
// 2 ends the run. The motor sees the connection's link poll and nothing else.
TEST_F(CliUnreadableFile, EndsWithTwo) {
  wuxsim::Device motor;
  motor.AddPty(dir / "com/COM4");
  motor.Start();
  WithoutPermissions(dir / "setup.qvm");
  const ProgramRun run =
      wuxtest::RunToEnd(wuxtest::WithPermissionBitsHolding({dir / "QvmFileLoader", "setup.qvm", "4"}), {ComDir()});
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 2u) << run.Output;
  EXPECT_EQ(lines[lines.size() - 2], "Transfering file... Please wait ");
  EXPECT_EQ(lines.back(), "Transfer finished, retuncode: 2 : Failed");
  EXPECT_EQ(run.Status, 2);
  const std::vector<wuxsim::RequestRecord> requests = motor.Requests();
  EXPECT_FALSE(requests.empty());
  for (const wuxsim::RequestRecord& r : requests) {
    EXPECT_EQ(r.Protocol + " " + r.Kind + " " + std::to_string(r.Register), "native read 1");
  }
}

}  // namespace
}  // namespace transfer_test
