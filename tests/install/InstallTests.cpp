// cmake --install into a folder of the test's own: the program beside both
// libraries, the headers alone compiled from C and C++, the C example under
// examples/ built against what was installed and run against the simulated
// motor, and the installed program transferring the sample setup file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/Device.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using wuxtest::RunToEnd;
using wuxtest::ProgramRun;

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

const std::string Source = WUX_SOURCE_DIR;

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramRun install = RunToEnd({WUX_CMAKE, "--install", WUX_BUILD_DIR, "--prefix", prefix.Path()});
    ASSERT_EQ(install.Status, 0) << install.Output;
  }
  std::string Bin() const { return prefix / "bin"; }
  wuxtest::TempDir prefix{"wux_install_"};
};

TEST_F(Installed, ProgramBesideBothLibrariesAndHeadersInInclude) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Path())) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix.Path()).string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"bin/QvmFileLoader", "bin/Wux_Com_control.so",
                                          "bin/Wux_QvmFileloader.so", "include/Wux_Com_control.h",
                                          "include/Wux_QvmFileloader.h"}));

  // Started from elsewhere, the installed program binds the libraries beside
  // it: the version line names both.
  const ProgramRun run = RunToEnd({Bin() + "/QvmFileLoader"}, {}, "/");
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 5u) << run.Output;
  EXPECT_EQ(lines[3], "Dll versions: V1.03.023, COM_DLL: V1.05.049");
  EXPECT_EQ(lines[4], "Usage:QvmFileLoader [Filename.qvm] [x] [F] [S]");
}

struct HeaderCase {
  const char* name;
  const char* header;
  bool cxx;  // else C
};
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class InstalledHeader : public Installed, public ::testing::WithParamInterface<HeaderCase> {};

// Only the installed folder is on the include path: a header that reached
// into the source tree, or declared C++ types to a C compiler, fails here.
TEST_P(InstalledHeader, CompilesAlone) {
  const HeaderCase& c = GetParam();
  const std::string unit = prefix / (c.cxx ? "unit.cpp" : "unit.c");
  std::ofstream(unit) << "#include <" << c.header << ">\nint main(void) { return 0; }\n";
  std::vector<std::string> args = {c.cxx ? WUX_CXX_COMPILER : WUX_C_COMPILER,
                                   c.cxx ? "-std=c++17" : "-std=c99",
                                   "-Wall", "-Wextra", "-Werror", "-pedantic", "-fsyntax-only",
                                   "-I", prefix / "include", unit};
  const ProgramRun compile = RunToEnd(args, {}, prefix.Path());
  EXPECT_EQ(compile.Status, 0) << compile.Output;
}

INSTANTIATE_TEST_SUITE_P(Headers, InstalledHeader,
                         ::testing::Values(HeaderCase{"ComLibraryFromC", "Wux_Com_control.h", false},
                                           HeaderCase{"ComLibraryFromCxx", "Wux_Com_control.h", true},
                                           HeaderCase{"LoaderFromC", "Wux_QvmFileloader.h", false},
                                           HeaderCase{"LoaderFromCxx", "Wux_QvmFileloader.h", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The C example built against the installed header and library.
class InstalledCExample : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    if (HasFatalFailure()) return;
    std::vector<std::string> args = {WUX_C_COMPILER};
    for (const std::string& flag : Words(WUX_EXAMPLE_FLAGS)) args.push_back(flag);
    args.insert(args.end(), {Source + "/examples/com_register.c", "-I", prefix / "include", "-L" + Bin(),
                             "-l:Wux_Com_control.so", "-Wl,-rpath," + Bin(), "-o", program});
    const ProgramRun compile = RunToEnd(args);
    ASSERT_EQ(compile.Status, 0) << compile.Output;
  }
  const std::string program = prefix / "com_register";
};

TEST_F(InstalledCExample, WritesARegisterOfTheSimulatedMotor) {
  wuxtest::ComDir com;
  wuxsim::Device motor;
  motor.AddPty(com.Com(3));
  motor.SetRegister(40, 1500);
  motor.Start();
  const ProgramRun run = RunToEnd({program, "3", "40", "1234"});
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{"Wux_Com_control V1.05.049", "register 40: 1500",
                                                   "register 40: 1234"}))
      << run.Output;
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(motor.Register(40), 1234);

  // The ends of the 32-bit range reach the motor as given.
  for (const auto& [text, value] : {std::pair{"2147483647", INT32_MAX}, std::pair{"-2147483648", INT32_MIN}}) {
    const ProgramRun bound = RunToEnd({program, "3", "40", text});
    EXPECT_EQ(bound.Status, 0) << bound.Output;
    EXPECT_EQ(motor.Register(40), value);
  }
}

// A number that would be cut to another value ends the example with the
// command-line status before anything reaches the motor.
TEST_F(InstalledCExample, RefusesANumberOutside32BitsBeforeSendingAnything) {
  wuxtest::ComDir com;
  wuxsim::Device motor;
  motor.AddPty(com.Com(3));
  motor.SetRegister(40, 1500);
  motor.Start();
  // Each would reach register 40 of the motor on COM3 if it were cut to 32 bits.
  struct Case {
    std::vector<std::string> words;
    std::string refused;
  };
  const Case cases[] = {
      {{"3", "40", "99999999999"}, "99999999999"},
      {{"3", "40", "2147483648"}, "2147483648"},
      {{"3", "40", "-2147483649"}, "-2147483649"},
      {{"3", "40", "0x100000000"}, "0x100000000"},
      {{"3", "40", "99999999999999999999"}, "99999999999999999999"},
      {{"3", "4294967336"}, "4294967336"},
      {{"4294967299", "40", "1"}, "4294967299"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProgramRun run = RunToEnd(argv);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                               "com_register: " + c.refused + " is outside -2147483648 to 2147483647",
                               "usage: com_register PORT REGISTER [VALUE]"}));
  }
  EXPECT_TRUE(motor.Requests().empty()) << motor.Requests().size() << " requests reached the motor";
  EXPECT_EQ(motor.Register(40), 1500);
}

TEST_F(Installed, ProgramTransfersTheSampleFileIntoTheSimulatedMotor) {
  wuxtest::ComDir com;
  wuxsim::Device motor;
  motor.AddPty(com.Com(1));
  motor.Start();
  const ProgramRun run = RunToEnd({Bin() + "/QvmFileLoader", Source + "/examples/Setup1_Demo.qvm", "1"});
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: 1 : Passed") << run.Output;
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(motor.Register(40), 1500);
}

}  // namespace
