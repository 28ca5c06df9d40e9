// The AT channel with the port kept open: what an earlier exchange left
// behind (the last byte SendAT does not take, an answer that came after its
// time-out) is dropped before the next command goes out, also for the scan
// command and for save-and-restart, whose replies are judged by their lines.
#include <chrono>
#include <thread>

#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

TEST_F(WifiTest, ScanReplyDoesNotStartWithTheByteLeftBehind) {
  // The last byte of the preparation's answer stays in the input ring.
  module->Answers["AT+UWAPCA=0,4"] = "\r\nOK\r\nX";
  module->ScanLines = {"+UWSCAN:A"};
  Link(true);
  Strings lines;
  EXPECT_EQ(lib.GetWifiScan(&lines), 1);
  EXPECT_EQ(lines, (Strings{"AT+UWSCAN", "+UWSCAN:A", "OK"}));
}

TEST_F(WifiTest, SaveAndRestartIsNotConfirmedByALateAnswerToAnEarlierCommand) {
  // An answer that would confirm both commands and the restart arrives after
  // its own exchange gave up; the module then refuses both commands.
  module->Answers["AT+UMLA=1"] = "\r\nOK\r\n\r\nOK\r\n\r\n+STARTUP\r\n";
  module->Rejected = {"AT&W", "AT+CPWROFF"};
  module->Restarts = false;
  wuxsim::FaultKnobs late;
  late.LateReplies = 1;
  late.LateByMs = 1500;  // beyond the fixed time-out of 1000 ms
  dev.SetFaults(late);
  Link(true);
  Strings reply;
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the late answer is in
  EXPECT_EQ(lib.SaveATReset(true), 0);
  EXPECT_EQ(Lines(), (Strings{"AT+UMLA=1", "AT&W", "AT+CPWROFF"}));
}

}  // namespace
}  // namespace wifitest
