// The console program on a port that gives no connection: after
// "Could not open port: COM<n>" it names the device and the reason, found by
// looking at the device itself, with status 253 as before.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/sim/Device.h"
#include "tests/support/LineLock.h"
#include "tests/support/PermissionBits.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;

// What stands behind com/COM4, and whatever keeps it so while the program runs.
struct PortScene {
  std::string com4;
  std::unique_ptr<wuxtest::PseudoTerminal> line;
  std::unique_ptr<wuxtest::LineHolder> holder;
  std::unique_ptr<wuxsim::Device> motor;
  bool withoutPermissionBits = false;

  wuxtest::PseudoTerminal& Line() {
    line = std::make_unique<wuxtest::PseudoTerminal>();
    line->LinkAs(com4);
    return *line;
  }
};

struct PortCase {
  const char* name;
  // Sets the scene; the reason the program must give.
  std::string (*make)(PortScene& scene);
};
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class CliPortProblem : public ProgramFolder, public ::testing::WithParamInterface<PortCase> {};

TEST_P(CliPortProblem, NamesTheDeviceAndTheReason) {
  PortScene scene;
  scene.com4 = dir / "com/COM4";
  const std::string reason = GetParam().make(scene);
  if (reason.empty()) GTEST_SKIP() << "no group dialout, or no right to give the line to it";
  std::vector<std::string> argv{dir / "QvmFileLoader", "setup.qvm", "4"};
  if (scene.withoutPermissionBits) argv = wuxtest::WithPermissionBitsHolding(argv);
  const ProgramRun run = wuxtest::RunToEnd(argv, {ComDir()});
  std::vector<std::string> expected = Banner;
  expected.push_back("Could not open port: COM4");
  expected.push_back("Port COM4 is " + scene.com4 + ": " + reason);
  EXPECT_EQ(run.Lines(), expected) << run.Output;
  EXPECT_EQ(run.Status, 253);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, CliPortProblem,
    ::testing::Values(
        PortCase{"HeldByAnotherProgram",
                 [](PortScene& s) {
                   s.holder = std::make_unique<wuxtest::LineHolder>(s.Line().SlavePath());
                   return std::string("held by another program");
                 }},
        PortCase{"Missing", [](PortScene&) { return std::string("no such device"); }},
        PortCase{"DanglingLink",
                 [](PortScene& s) {
                   fs::create_symlink(s.com4 + ".gone", s.com4);
                   return std::string("no such device");
                 }},
        PortCase{"RegularFile",
                 [](PortScene& s) {
                   WriteFile(s.com4, "not a line");
                   return std::string("not a serial device");
                 }},
        PortCase{"Folder",
                 [](PortScene& s) {
                   fs::create_directory(s.com4);
                   return std::string("not a serial device");
                 }},
        // A line of group dialout that the user may not open. Root is held
        // to the permission bits for the run.
        PortCase{"NoPermission",
                 [](PortScene& s) {
                   const std::string slave = s.Line().SlavePath();
                   const group* dialout = getgrnam("dialout");
                   if (dialout == nullptr || chown(slave.c_str(), getuid(), dialout->gr_gid) != 0 ||
                       chmod(slave.c_str(), 0) != 0) {
                     return std::string();
                   }
                   s.withoutPermissionBits = true;
                   return std::string(
                       "no permission; add the user to group dialout, which owns it, or run with the needed rights");
                 }},
        // The line opens, and the motor's every answer fails its check: the
        // link poll gives up after its 510 attempts within seconds, with the
        // port still open in the program.
        PortCase{"NoMotorAnswers",
                 [](PortScene& s) {
                   s.motor = std::make_unique<wuxsim::Device>();
                   s.motor->AddPty(s.com4);
                   s.motor->SetFaults({.CorruptIndex = 0});
                   s.motor->Start();
                   return std::string("opened, but no motor answered");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
