// The program wux_sim started as scripts and users start it: a UDP port it
// cannot listen on as given is refused with the bad value named, instead of
// wrapping into another port; the lowest and highest ports are taken. So is
// an address the protocol cannot carry. A link that a running wux_sim serves
// is refused to a second one, and a link is removed at the end only while it
// still leads to the simulator's own pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"

namespace {

const std::string SimProgram = std::string(WUX_BIN_DIR) + "/wux_sim";

std::vector<std::string> SimArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {SimProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A wux_sim started with its output read line by line; stopped at the end.
class RunningSim : public wuxtest::RunningProgram {
 public:
  explicit RunningSim(const std::vector<std::string>& args) : RunningProgram(SimArgv(args)) {}
};

struct ValueCase {
  const char* name;
  const char* value;
};
void PrintTo(const ValueCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }
std::string CaseName(const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; }

class SimRefusesPort : public ::testing::TestWithParam<ValueCase> {};

// Refused before anything listens: the usage status 2 at once, the value
// named on the first line, no "ready".
TEST_P(SimRefusesPort, NamesTheValueAndExitsWithUsageStatus) {
  const std::string port = GetParam().value;
  const std::string option = wuxtest::OwnAddress("0.3") + ":" + port;
  RunningSim sim({"--udp", option});
  const std::string first = sim.FirstLine(5000);
  EXPECT_TRUE(sim.EndsWithin(5000)) << "still running after: " << first;
  EXPECT_EQ(sim.Stop(), 2);
  EXPECT_EQ(first, "wux_sim: bad UDP port \"" + port + "\" in --udp " + option + " (give 1 to 65535)");
}

INSTANTIATE_TEST_SUITE_P(OutOfRangeOrNotANumber, SimRefusesPort,
                         ::testing::Values(ValueCase{"Zero", "0"}, ValueCase{"Above65535", "65536"},
                                           ValueCase{"WrapsTo34463", "99999"}, ValueCase{"Negative", "-1"},
                                           ValueCase{"Letters", "abc"}, ValueCase{"Empty", ""},
                                           ValueCase{"TrailingLetter", "47100x"},
                                           ValueCase{"LeadingBlank", " 47100"}, ValueCase{"Hex", "0x1F90"},
                                           ValueCase{"Beyond64Bits", "18446744073709551617"}),
                         CaseName);

class SimTakesPort : public ::testing::TestWithParam<ValueCase> {};

// The bounds and the usual port: "ready" names the port it listens on.
TEST_P(SimTakesPort, ListensOnThatPort) {
  const std::string port = GetParam().value;
  const std::string address = wuxtest::OwnAddress("0.4");
  RunningSim sim({"--udp", address + ":" + port});
  const std::string first = sim.FirstLine(5000);
  if (first.find("Permission denied") != std::string::npos) {
    // Past the argument check; only the operating system keeps this process
    // from the port.
    EXPECT_EQ(first, "wux_sim: cannot bind " + address + ":" + port + ": Permission denied");
    GTEST_SKIP() << "this process may not bind port " << port;
  }
  EXPECT_EQ(first, "ready udp=" + address + ":" + port);
  EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SimTakesPort,
                         ::testing::Values(ValueCase{"One", "1"}, ValueCase{"Highest", "65535"},
                                           ValueCase{"Usual", "47100"}),
                         CaseName);

class SimRefusesAddress : public ::testing::TestWithParam<ValueCase> {};

// Refused before anything listens, as a bad UDP port is.
TEST_P(SimRefusesAddress, NamesTheValueAndExitsWithUsageStatus) {
  const std::string address = GetParam().value;
  wuxtest::TempDir dir;
  RunningSim sim({"--pty-link", dir / "COM1", "--address", address});
  const std::string first = sim.FirstLine(5000);
  EXPECT_TRUE(sim.EndsWithin(5000)) << "still running after: " << first;
  EXPECT_EQ(sim.Stop(), 2);
  EXPECT_EQ(first, "wux_sim: bad address \"" + address + "\" in --address (give 1 to 255)");
}

INSTANTIATE_TEST_SUITE_P(OutsideOneTo255, SimRefusesAddress,
                         ::testing::Values(ValueCase{"Above255", "300"}, ValueCase{"Negative", "-7"},
                                           ValueCase{"Zero", "0"}, ValueCase{"Just256", "256"}),
                         CaseName);

class SimTakesAddress : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SimTakesAddress, IsThatMotor) {
  const std::string address = GetParam().value;
  wuxtest::TempDir dir;
  RunningSim sim({"--pty-link", dir / "COM1", "--address", address, "--dump", dir / "motor.txt"});
  EXPECT_EQ(sim.FirstLine(5000).rfind("ready pty=", 0), 0u);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(wuxtest::SplitLines(wuxtest::ReadFile(dir / "motor.txt")).at(0), "address " + address);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SimTakesAddress,
                         ::testing::Values(ValueCase{"One", "1"}, ValueCase{"Highest", "255"}), CaseName);

// Where a symlink leads, "" when there is none.
std::string LinkTarget(const std::string& link) {
  char target[256] = {};
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The pseudo-terminal named by a "ready pty=P link=L" line.
std::string ReadyPty(const std::string& ready) {
  const std::string mark = "ready pty=";
  if (ready.rfind(mark, 0) != 0) return "";
  return ready.substr(mark.size(), ready.find(' ', mark.size()) - mark.size());
}

// A second simulator on the same link is refused and leaves the first one's
// link alone; once the first has ended, link and lock are gone and the link
// is free again.
TEST(SimLink, InUseByARunningSimulatorIsRefused) {
  wuxtest::TempDir dir;
  const std::string link = dir / "COM1";
  // A lock file left by a simulator that was killed keeps nobody out.
  std::ofstream(link + ".lock") << "";

  RunningSim first({"--pty-link", link});
  const std::string pty = ReadyPty(first.FirstLine(5000));
  ASSERT_FALSE(pty.empty());
  {
    RunningSim second({"--pty-link", link});
    const std::string line = second.FirstLine(5000);
    EXPECT_TRUE(second.EndsWithin(5000)) << "still running after: " << line;
    EXPECT_EQ(second.Stop(), 2);
    EXPECT_EQ(line, "wux_sim: " + link + " is in use by another wux_sim (it holds " + link + ".lock)");
  }
  EXPECT_EQ(LinkTarget(link), pty) << "the link must still lead to the first simulator";

  EXPECT_EQ(first.Stop(), 0);
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Exists(link + ".lock"));

  RunningSim third({"--pty-link", link});
  EXPECT_FALSE(ReadyPty(third.FirstLine(5000)).empty());
  EXPECT_EQ(third.Stop(), 0);
}

// A link that leads elsewhere by the time the simulator ends is not its own
// any more: it stays.
TEST(SimLink, ALinkLeadingElsewhereIsLeftAtTheEnd) {
  wuxtest::TempDir dir;
  const std::string link = dir / "COM1";
  RunningSim sim({"--pty-link", link});
  ASSERT_FALSE(ReadyPty(sim.FirstLine(5000)).empty());
  const std::string other = dir / "other";
  std::ofstream(other) << "";
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(LinkTarget(link), other);
}

}  // namespace
