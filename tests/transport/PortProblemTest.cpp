// Why a COM port gave no connection, as the console program reports it:
// the device path and the reason, found by opening the device as the port
// code opens it.
#include <gtest/gtest.h>

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/SerialPort.h"
#include "tests/support/LineLock.h"
#include "tests/support/PortScene.h"
#include "tests/support/PermissionBits.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using wuxtest::ReasonNoMotor;
using wuxtest::ReasonNotSerial;

// COM3 of a folder of the test's own, and whatever stands behind it.
struct Scene : wuxtest::PortScene {
  Scene() : wuxtest::PortScene(""), dir("wux-port-") { com = dir.Com(3); }
  ~Scene() {
    chmod(dir.Path().c_str(), 0700);  // for the removal
    unsetenv("WUX_COM_DIR");
  }
  wuxtest::ComDir dir;
  std::unique_ptr<platform::SerialPort> port;
};

struct ProblemCase {
  const char* name;
  // Sets the scene; the reason expected, "" to skip.
  std::string (*make)(Scene& scene);
};
void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class PortProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PortProblem, NamesThePathAndTheReason) {
  Scene scene;
  const std::string reason = GetParam().make(scene);
  if (reason.empty()) GTEST_SKIP() << "no group dialout, or no right to give the line to it";
  std::string text;
  {
    std::unique_ptr<wuxtest::PermissionBitsHold> bits;
    if (scene.withoutPermissionBits) bits = std::make_unique<wuxtest::PermissionBitsHold>();
    text = platform::DescribePortProblem(3);
  }
  EXPECT_EQ(text, "Port COM3 is " + scene.com + ": " + reason);
  // Looking leaves the line as it was: free when it was free.
  if (scene.line && !scene.holder && !scene.port && !scene.withoutPermissionBits) {
    EXPECT_TRUE(wuxtest::PortFree(scene.com));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PortProblem,
    ::testing::Values(
        ProblemCase{"FreeLine",
                    [](Scene& s) {
                      s.Line();
                      return std::string(ReasonNoMotor);
                    }},
        // The communication library keeps the port open after a link poll
        // that got no answer: its own lock is no other program's.
        ProblemCase{"OpenInThisProcess",
                    [](Scene& s) {
                      s.Line();
                      s.port = platform::SerialPort::Open(3);
                      return std::string(s.port ? ReasonNoMotor : "the port did not open");
                    }},
        ProblemCase{"HeldByAnotherProgram", [](Scene& s) { return wuxtest::ArrangeHeldLine(s); }},
        ProblemCase{"Missing", [](Scene& s) { return wuxtest::ArrangeMissing(s); }},
        ProblemCase{"DanglingLink", [](Scene& s) { return wuxtest::ArrangeDanglingLink(s); }},
        ProblemCase{"RegularFile", [](Scene& s) { return wuxtest::ArrangeRegularFile(s); }},
        ProblemCase{"Folder", [](Scene& s) { return wuxtest::ArrangeFolder(s); }},
        // A character device that is no terminal.
        ProblemCase{"NullDevice",
                    [](Scene& s) {
                      fs::create_symlink("/dev/null", s.com);
                      return std::string(ReasonNotSerial);
                    }},
        ProblemCase{"NoPermissionNamesTheGroup", [](Scene& s) { return wuxtest::ArrangeNoPermission(s); }},
        // The folder cannot be searched: the device's group is not known.
        ProblemCase{"NoPermissionGroupUnknown",
                    [](Scene& s) {
                      s.Line();
                      chmod(s.dir.Path().c_str(), 0);
                      s.withoutPermissionBits = true;
                      return std::string(
                          "no permission; add the user to the group that owns it or run with the needed rights");
                    }},
        // Any other error: the system's text for it.
        ProblemCase{"FolderIsAFile",
                    [](Scene& s) {
                      std::ofstream(s.dir / "file") << "";
                      setenv("WUX_COM_DIR", (s.dir / "file").c_str(), 1);
                      s.com = s.dir / "file/COM3";
                      return std::string("Not a directory");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without WUX_COM_DIR the device is the one the port code opens.
TEST(PortProblemPath, TtySWithoutComDir) {
  unsetenv("WUX_COM_DIR");
  EXPECT_EQ(platform::DescribePortProblem(300), "Port COM300 is /dev/ttyS299: no such device");
}

}  // namespace
