// A program whose main ends while one of its threads waits to leave the
// module's pass-through mode behind another thread's Wi-Fi scan
// (child/ExitDuringWifiCall.cpp): the call runs while the process exits,
// after the library's static objects have gone, and still sends its own
// text, so the module leaves pass-through mode. The module stays silent in
// pass-through mode, so that the scan holds the line for some seconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"
#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

constexpr int RunLimitMs = 30000;
// What the scan sends; the module takes it all as data.
constexpr const char* ScanData = "AT+UWSCA=0,4\rAT+UWAPCA=0,4\rAT+UWSCAN\r";

// The case: how main ends, "return" or "exit".
class SeveralThreadsWifiExit : public WifiTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SeveralThreadsWifiExit, AQueuedExitPassThroughSendsItsOwnText) {
  module->CommandMode = false;
  dev.Start();
  wuxtest::TempDir dir("wux_wifi_exit_");
  const std::string fifo = dir / "go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read and write: opening does not wait for the program.
  const int go = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(go, 0);
  const std::string outputPath = dir / "output.txt";
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);

  const auto start = wuxtest::Clock::now();
  wuxtest::ChildProcess program({WUX_TEST_BIN_DIR "/wifi_exit_during_call", std::to_string(ComPort), GetParam(), fifo},
                                {"WUX_COM_DIR=" + com_.Path()}, output);
  close(output);
  auto data = [&] { return Module([](wuxsim::AtModule& m) { return m.PassThroughData; }); };
  const bool scanning = wuxtest::WaitFor([&] { return !data().empty(); }, RunLimitMs);
  EXPECT_EQ(write(go, "g", 1), 1);
  // When main has ended, the text has not come yet: the scan still runs.
  const bool mainEnded =
      wuxtest::WaitFor([&] { return wuxtest::ReadFile(outputPath).find("main ends") != std::string::npos; }, RunLimitMs);
  const std::vector<std::string> leftAtMainEnd = Frames("leave");
  bool ended = false;
  const int status = wuxtest::WaitAtMost(program, RunLimitMs, ended);
  RecordProperty("child_ms", std::to_string(wuxtest::MsSince(start)));
  close(go);
  const std::string text = wuxtest::ReadFile(outputPath);

  ASSERT_TRUE(scanning) << "the scan never reached the module\n" << text;
  ASSERT_TRUE(mainEnded) << text;
  EXPECT_TRUE(leftAtMainEnd.empty()) << "the text came before main ended";
  EXPECT_TRUE(ended) << "the program still ran after " << RunLimitMs << " ms";
  EXPECT_EQ(status, 0) << "(-1000 - n: signal n)\n" << text;
  EXPECT_FALSE(wuxtest::SanitizerReported(text)) << text;
  EXPECT_EQ(Frames("leave"), Strings{"#Disable uart01 mirror"});
  EXPECT_EQ(data(), ScanData);
  EXPECT_TRUE(Module([](wuxsim::AtModule& m) { return m.CommandMode; }));
}

INSTANTIATE_TEST_SUITE_P(MainEnds, SeveralThreadsWifiExit, ::testing::Values("return", "exit"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace wifitest
