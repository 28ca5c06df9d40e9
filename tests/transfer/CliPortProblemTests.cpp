// The console program on a port that gives no connection: after
// "Could not open port: COM<n>" it names the device and the reason, found by
// looking at the device itself, with status 253 as before.
#include <gtest/gtest.h>

#include <memory>

#include "tests/sim/Device.h"
#include "tests/support/PermissionBits.h"
#include "tests/support/PortScene.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

// What stands behind com/COM4, and whatever keeps it so while the program
// runs: a scene of the port tests, or a motor whose answers all fail.
struct PortScene : wuxtest::PortScene {
  using wuxtest::PortScene::PortScene;
  std::unique_ptr<wuxsim::Device> motor;
};

struct PortCase {
  const char* name;
  // Sets the scene; the reason the program must give.
  std::string (*make)(PortScene& scene);
};
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class CliPortProblem : public ProgramFolder, public ::testing::WithParamInterface<PortCase> {};

TEST_P(CliPortProblem, NamesTheDeviceAndTheReason) {
  PortScene scene(dir / "com/COM4");
  const std::string reason = GetParam().make(scene);
  if (reason.empty()) GTEST_SKIP() << "no group dialout, or no right to give the line to it";
  std::vector<std::string> argv{dir / "QvmFileLoader", "setup.qvm", "4"};
  if (scene.withoutPermissionBits) argv = wuxtest::WithPermissionBitsHolding(argv);
  const ProgramRun run = wuxtest::RunToEnd(argv, {ComDir()});
  std::vector<std::string> expected = Banner;
  expected.push_back("Could not open port: COM4");
  expected.push_back("Port COM4 is " + scene.com + ": " + reason);
  EXPECT_EQ(run.Lines(), expected) << run.Output;
  EXPECT_EQ(run.Status, 253);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, CliPortProblem,
    ::testing::Values(
        PortCase{"HeldByAnotherProgram", [](PortScene& s) { return wuxtest::ArrangeHeldLine(s); }},
        PortCase{"Missing", [](PortScene& s) { return wuxtest::ArrangeMissing(s); }},
        PortCase{"DanglingLink", [](PortScene& s) { return wuxtest::ArrangeDanglingLink(s); }},
        PortCase{"RegularFile", [](PortScene& s) { return wuxtest::ArrangeRegularFile(s); }},
        PortCase{"Folder", [](PortScene& s) { return wuxtest::ArrangeFolder(s); }},
        // A line of group dialout that the user may not open. Root is held
        // to the permission bits for the run.
        PortCase{"NoPermission", [](PortScene& s) { return wuxtest::ArrangeNoPermission(s); }},
        // The line opens, and the motor's every answer fails its check: the
        // link poll gives up after its 510 attempts within seconds, with the
        // port still open in the program.
        PortCase{"NoMotorAnswers",
                 [](PortScene& s) {
                   s.motor = std::make_unique<wuxsim::Device>();
                   s.motor->AddPty(s.com);
                   s.motor->SetFaults({.CorruptIndex = 0});
                   s.motor->Start();
                   return std::string(wuxtest::ReasonNoMotor);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfer_test
