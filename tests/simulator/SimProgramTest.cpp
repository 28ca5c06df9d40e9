// The program wux_sim started as scripts and users start it: a UDP port it
// cannot listen on as given is refused with the bad value named, instead of
// wrapping into another port; the lowest and highest ports are taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/Timing.h"

namespace {

const std::string SimProgram = std::string(WUX_BIN_DIR) + "/wux_sim";

// A wux_sim started with its output read line by line; stopped at the end.
class RunningSim {
 public:
  explicit RunningSim(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readFd_ = fds[0];
    std::vector<std::string> argv = {SimProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    try {
      child_ = std::make_unique<wuxtest::ChildProcess>(argv, std::vector<std::string>{}, fds[1]);
    } catch (...) {
      close(fds[0]);
      close(fds[1]);
      throw;
    }
    close(fds[1]);
  }
  ~RunningSim() {
    child_.reset();
    close(readFd_);
  }

  // The first line, or what came before the program ended or ms passed.
  std::string FirstLine(int ms) {
    const auto start = wuxtest::Clock::now();
    while (output_.find('\n') == std::string::npos) {
      const int left = ms - static_cast<int>(wuxtest::MsSince(start));
      pollfd p{readFd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) break;
      char buffer[512];
      const ssize_t n = read(readFd_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return output_.substr(0, output_.find('\n'));
  }
  bool EndsWithin(int ms) {
    return wuxtest::WaitFor([&] { return !child_->Running(); }, ms);
  }
  // SIGTERM if it still runs; the exit status.
  int Stop() {
    child_->Interrupt();
    return child_->Wait();
  }

 private:
  int readFd_ = -1;
  std::unique_ptr<wuxtest::ChildProcess> child_;
  std::string output_;
};

struct PortCase {
  const char* name;
  const char* port;
};
void PrintTo(const PortCase& c, std::ostream* out) { *out << '"' << c.port << '"'; }
std::string CaseName(const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; }

class SimRefusesPort : public ::testing::TestWithParam<PortCase> {};

// Refused before anything listens: the usage status 2 at once, the value
// named on the first line, no "ready".
TEST_P(SimRefusesPort, NamesTheValueAndExitsWithUsageStatus) {
  const std::string port = GetParam().port;
  const std::string option = wuxtest::OwnAddress("0.3") + ":" + port;
  RunningSim sim({"--udp", option});
  const std::string first = sim.FirstLine(5000);
  EXPECT_TRUE(sim.EndsWithin(5000)) << "still running after: " << first;
  EXPECT_EQ(sim.Stop(), 2);
  EXPECT_EQ(first, "wux_sim: bad UDP port \"" + port + "\" in --udp " + option + " (give 1 to 65535)");
}

INSTANTIATE_TEST_SUITE_P(OutOfRangeOrNotANumber, SimRefusesPort,
                         ::testing::Values(PortCase{"Zero", "0"}, PortCase{"Above65535", "65536"},
                                           PortCase{"WrapsTo34463", "99999"}, PortCase{"Negative", "-1"},
                                           PortCase{"Letters", "abc"}, PortCase{"Empty", ""},
                                           PortCase{"TrailingLetter", "47100x"},
                                           PortCase{"LeadingBlank", " 47100"}, PortCase{"Hex", "0x1F90"},
                                           PortCase{"Beyond64Bits", "18446744073709551617"}),
                         CaseName);

class SimTakesPort : public ::testing::TestWithParam<PortCase> {};

// The bounds and the usual port: "ready" names the port it listens on.
TEST_P(SimTakesPort, ListensOnThatPort) {
  const std::string port = GetParam().port;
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
                         ::testing::Values(PortCase{"One", "1"}, PortCase{"Highest", "65535"},
                                           PortCase{"Usual", "47100"}),
                         CaseName);

}  // namespace
