// The program wux_simserver as the Windows tests' runner starts it: it
// announces where it listens, in a network of its own, serves motors there,
// and takes its motors' links with it when it is stopped or when the process
// that started it ends without stopping it.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/simserver/LinkFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/RemoteMotor.h"

namespace {

const std::string ServerProgram = std::string(WUX_BIN_DIR) + "/wux_simserver";

using Running = wuxtest::RunningProgram;

using simserver_test::Exists;

// "ready 127.<n>.0.1:PORT" with n from 32 to 254: the endpoint; "" when the
// line is not that.
std::string Endpoint(const std::string& ready) {
  const std::string prefix = "ready 127.";
  if (ready.rfind(prefix, 0) != 0) return "";
  const std::string endpoint = ready.substr(6);
  const auto netEnd = endpoint.find(".0.1:", 4);
  if (netEnd == std::string::npos) return "";
  const std::string net = endpoint.substr(4, netEnd - 4);
  const std::string port = endpoint.substr(netEnd + 5);
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 5 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(net) || !digits(port) || std::stoi(net) < 32 || std::stoi(net) > 254) return "";
  return endpoint;
}

TEST(ServerProgram, ServesOnItsOwnNetworkAndRemovesLinksWhenStopped) {
  wuxtest::TempDir dir("wux_simserver_");
  Running server({ServerProgram, "--com-dir", dir.Path()});
  const std::string endpoint = Endpoint(server.FirstLine(5000));
  ASSERT_FALSE(endpoint.empty());
  std::string link;
  {
    wuxwin::RemoteMotor motor(endpoint);
    link = dir / ("com" + std::to_string(motor.AddPty()));
    motor.Start();
    ASSERT_TRUE(Exists(link));
    server.Child().Interrupt();
  }
  EXPECT_EQ(server.Child().Wait(), 0);
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Exists(link + ".lock"));
}

// The runner may be killed (a ctest time-out): the server goes with it.
TEST(ServerProgram, EndsWithTheProcessThatStartedIt) {
  wuxtest::TempDir dir("wux_simserver_");
  Running shell({"/bin/sh", "-c", "\"$0\" --com-dir \"$1\" & sleep 2", ServerProgram, dir.Path()});
  const std::string endpoint = Endpoint(shell.FirstLine(5000));
  ASSERT_FALSE(endpoint.empty());
  wuxwin::RemoteMotor motor(endpoint);
  const std::string link = dir / ("com" + std::to_string(motor.AddPty()));
  ASSERT_TRUE(Exists(link));
  EXPECT_EQ(shell.Child().Wait(), 0);
  EXPECT_TRUE(wuxtest::WaitFor([&] { return !Exists(link); }, 5000)) << "the server kept its link";
  EXPECT_THROW(motor.Register(1), std::runtime_error);
}

struct BadStart {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

void PrintTo(const BadStart& c, std::ostream* out) { *out << c.name; }

class ServerProgramRefuses : public ::testing::TestWithParam<BadStart> {};

TEST_P(ServerProgramRefuses, WithStatusAndReason) {
  std::vector<std::string> argv = {ServerProgram};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  const wuxtest::ProgramRun run = wuxtest::RunToEnd(argv);
  EXPECT_EQ(run.Status, GetParam().status);
  EXPECT_NE(run.Output.find(GetParam().message), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("ready"), std::string::npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerProgramRefuses,
    ::testing::Values(BadStart{"Unknown", {"--bogus"}, 2, "unknown or incomplete argument --bogus"},
                      BadStart{"Incomplete", {"--com-dir"}, 2, "unknown or incomplete argument --com-dir"},
                      BadStart{"NotLoopback", {"--listen", "10.0.0.1"}, 1, "listens on 127.0.0.0/8 only"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
