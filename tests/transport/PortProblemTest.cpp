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
#include "tests/support/PermissionBits.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* NoMotor = "opened, but no motor answered";
constexpr const char* NotSerial = "not a serial device";

// COM3 of a folder of the test's own, and whatever stands behind it.
struct Scene {
  wuxtest::ComDir dir{"wux-port-"};
  std::string com3 = dir.Com(3);
  std::unique_ptr<wuxtest::PseudoTerminal> line;
  std::unique_ptr<wuxtest::LineHolder> holder;
  std::unique_ptr<platform::SerialPort> port;
  bool withoutPermissionBits = false;

  wuxtest::PseudoTerminal& Line() {
    line = std::make_unique<wuxtest::PseudoTerminal>();
    line->LinkAs(com3);
    return *line;
  }
  ~Scene() {
    chmod(dir.Path().c_str(), 0700);  // for the removal
    unsetenv("WUX_COM_DIR");
  }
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
  EXPECT_EQ(text, "Port COM3 is " + scene.com3 + ": " + reason);
  // Looking leaves the line as it was: free when it was free.
  if (scene.line && !scene.holder && !scene.port && !scene.withoutPermissionBits) {
    EXPECT_TRUE(wuxtest::PortFree(scene.com3));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PortProblem,
    ::testing::Values(
        ProblemCase{"FreeLine",
                    [](Scene& s) {
                      s.Line();
                      return std::string(NoMotor);
                    }},
        // The communication library keeps the port open after a link poll
        // that got no answer: its own lock is no other program's.
        ProblemCase{"OpenInThisProcess",
                    [](Scene& s) {
                      s.Line();
                      s.port = platform::SerialPort::Open(3);
                      return std::string(s.port ? NoMotor : "the port did not open");
                    }},
        ProblemCase{"HeldByAnotherProgram",
                    [](Scene& s) {
                      s.holder = std::make_unique<wuxtest::LineHolder>(s.Line().SlavePath());
                      return std::string("held by another program");
                    }},
        ProblemCase{"Missing", [](Scene&) { return std::string("no such device"); }},
        ProblemCase{"DanglingLink",
                    [](Scene& s) {
                      fs::create_symlink(s.com3 + ".gone", s.com3);
                      return std::string("no such device");
                    }},
        ProblemCase{"RegularFile",
                    [](Scene& s) {
                      std::ofstream(s.com3) << "not a line";
                      return std::string(NotSerial);
                    }},
        ProblemCase{"Folder",
                    [](Scene& s) {
                      fs::create_directory(s.com3);
                      return std::string(NotSerial);
                    }},
        // A character device that is no terminal.
        ProblemCase{"NullDevice",
                    [](Scene& s) {
                      fs::create_symlink("/dev/null", s.com3);
                      return std::string(NotSerial);
                    }},
        ProblemCase{"NoPermissionNamesTheGroup",
                    [](Scene& s) {
                      const std::string slave = s.Line().SlavePath();
                      const group* dialout = getgrnam("dialout");
                      if (dialout == nullptr || chown(slave.c_str(), getuid(), dialout->gr_gid) != 0 ||
                          chmod(slave.c_str(), 0) != 0) {
                        return std::string();
                      }
                      s.withoutPermissionBits = true;
                      return std::string(
                          "no permission; add the user to group dialout, which owns it, or run with the needed "
                          "rights");
                    }},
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
                      s.com3 = s.dir / "file/COM3";
                      return std::string("Not a directory");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without WUX_COM_DIR the device is the one the port code opens.
TEST(PortProblemPath, TtySWithoutComDir) {
  unsetenv("WUX_COM_DIR");
  EXPECT_EQ(platform::DescribePortProblem(300), "Port COM300 is /dev/ttyS299: no such device");
}

}  // namespace
