// The Wi-Fi scan, the access-point station list, save-and-restart and the
// exit from pass-through mode through the library's exports against a
// simulated Wi-Fi module.
#include <string>
#include <vector>

#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

// The two preparation commands go out before AT+UWSCAN, and the output is replaced rather than
// appended to: "old" is gone, the echoed command comes first and OK last. Link() without
// keepPortOpen leaves the port closed after the call.
TEST_F(WifiTest, WifiScanPreparesScansAndReplacesTheLinesWithTheReplyLines) {
  module->ScanLines = {"+UWSCAN:0012F1A2B3C4,1,\"Net A\",6,-60", "+UWSCAN:D4CA6E0B4100,1,\"Net B\",11,-71"};
  Link();
  Strings lines{"old"};
  EXPECT_EQ(lib.GetWifiScan(&lines), 1);
  EXPECT_EQ(lines, (Strings{"AT+UWSCAN", "+UWSCAN:0012F1A2B3C4,1,\"Net A\",6,-60",
                            "+UWSCAN:D4CA6E0B4100,1,\"Net B\",11,-71", "OK"}));
  EXPECT_EQ(Lines(), (Strings{"AT+UWSCA=0,4", "AT+UWAPCA=0,4", "AT+UWSCAN"}));
  EXPECT_FALSE(PortHeld());
}

TEST_F(WifiTest, WifiScanRunsEvenWhenThePreparationsAreRejected) {
  // Both preparations are answered with a rejection, yet the scan is still sent and the call still
  // succeeds.
  module->Rejected = {"AT+UWSCA=0,4", "AT+UWAPCA=0,4"};
  // The module's last line end does not arrive: the line still counts.
  module->Answers["AT+UWSCAN"] = "\r\n+UWSCAN:A\r\n+UWSCAN:B";
  Link();
  Strings lines;
  EXPECT_EQ(lib.GetWifiScan(&lines), 1);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "AT+UWSCAN");
  EXPECT_EQ(lines[1], "+UWSCAN:A");
  // The reply opens with a line end, and no empty line may come of it.
  for (const std::string& line : lines) EXPECT_FALSE(line.empty());
  EXPECT_EQ(Lines(), (Strings{"AT+UWSCA=0,4", "AT+UWAPCA=0,4", "AT+UWSCAN"}));
}

TEST_F(WifiTest, WifiScanWithoutAnAnswerFailsWithTheLinesEmptied) {
  // In pass-through mode the module takes each command as data and answers nothing. All three
  // commands, each ending in a carriage return, pile up in PassThroughData, and the call returns 0
  // with the lines cleared.
  module->CommandMode = false;
  Link();
  Strings lines{"old"};
  EXPECT_EQ(lib.GetWifiScan(&lines), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Module([](wuxsim::AtModule& m) { return m.PassThroughData; }),
            "AT+UWSCA=0,4\rAT+UWAPCA=0,4\rAT+UWSCAN\r");
  EXPECT_FALSE(PortHeld());
}

struct StationCase {
  const char* name;
  std::vector<std::string> stations;  // the module's list lines
  std::string reply;
  int count;
};

TEST_F(WifiTest, ApStatusCutsTheLastStationLine) {
  // With three fields the middle one is the reply and the last the count, so ...,D4CA6E0B4100,3
  // gives D4CA6E0B4100 and 3. The count falls to 0 with four fields or with #station.
  const StationCase cases[] = {
      {"three fields, one-character first field", {"+UWAPSTALIST:1,D4CA6E0B4100,3"}, "D4CA6E0B4100", 3},
      {"blank after the colon", {"+UWAPSTALIST: 12,D4CA6E0B4100,-45"}, "D4CA6E0B4100", -45},
      {"last line wins", {"+UWAPSTALIST:1,AAAA,1", "+UWAPSTALIST:2,BBBB,2"}, "BBBB", 2},
      {"empty first field", {"+UWAPSTALIST:,AAAA,7"}, "7", 7},
      {"no comma, a number", {"+UWAPSTALIST:#42"}, "42", 42},
      {"no comma, no number", {"+UWAPSTALIST:#station"}, "station", 0},
      {"four fields", {"+UWAPSTALIST:1,AAAA,5,9"}, "AAAA", 0},
  };
  Link();
  for (const StationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is swapped under the device's lock, so each call reads only this case's lines.
    Module([&](wuxsim::AtModule& m) {
      m.StationLines = c.stations;
      return 0;
    });
    std::string reply = "unchanged";
    int count = -1;
    EXPECT_EQ(lib.GetAPStatus(&reply, &count), 1);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(count, c.count);
  }
  EXPECT_EQ(Lines().back(), "AT+UWAPSTALIST?");
}

TEST_F(WifiTest, ApStatusWithoutOkLeavesBothOutputs) {
  // A station line is followed by ERROR instead of OK, so the call fails and neither output is
  // touched.
  module->Answers["AT+UWAPSTALIST?"] = "\r\n+UWAPSTALIST:1,AAAA,3\r\nERROR\r\n";
  Link();
  std::string reply = "unchanged";
  int count = -1;
  EXPECT_EQ(lib.GetAPStatus(&reply, &count), 0);
  EXPECT_EQ(reply, "unchanged");
  EXPECT_EQ(count, -1);
}

struct ResetCase {
  const char* name;
  bool restarts;
  int restartDelayMs;
  bool rejectStore;
  int result;
};

TEST_F(WifiTest, SaveAndRestartSucceedsOnlyWhenBothCommandsAreConfirmedAndTheModuleRestarted) {
  const ResetCase cases[] = {
      {"restart report at once", true, 100, false, 1},
      {"restart report after the line fell silent", true, 1800, false, 1},
      {"store rejected", true, 100, true, 0},
      {"no restart report", false, 0, false, 0},
  };
  Link();
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Module([&](wuxsim::AtModule& m) {
      // Cleared per case, so the check below sees only this case's commands; both commands are
      // sent even when AT&W is rejected.
      m.Lines.clear();
      m.Restarts = c.restarts;
      m.RestartDelayMs = c.restartDelayMs;
      m.Rejected.clear();
      if (c.rejectStore) m.Rejected.insert("AT&W");
      return 0;
    });
    EXPECT_EQ(lib.SaveATReset(true), c.result);
    EXPECT_EQ(Lines(), (Strings{"AT&W", "AT+CPWROFF"}));
    EXPECT_FALSE(PortHeld());
  }
}

TEST_F(WifiTest, SaveWithoutRestartSendsBothCommandsAndReadsNothing) {
  Link();
  EXPECT_EQ(lib.SaveATReset(false), 0);
  // The call returns without reading an answer, so the frames may reach the module after it;
  // waiting for two requests keeps the check from racing them.
  ASSERT_TRUE(dev.WaitForRequests(2, 2000));
  EXPECT_EQ(Frames("command"), (Strings{"AT&W\r", "AT+CPWROFF\r"}));
  EXPECT_FALSE(PortHeld());
}

TEST_F(WifiTest, ExitPassThroughWritesTheTextAloneAndLeavesThePortOpen) {
  module->CommandMode = false;
  Link();
  EXPECT_EQ(lib.ExitPassThrough(), 1);
  ASSERT_TRUE(dev.WaitForRequests(1, 2000));
  // The leave text goes out with no carriage return, and the port stays open afterwards.
  EXPECT_EQ(Frames("leave"), Strings{"#Disable uart01 mirror"});
  EXPECT_TRUE(Module([](wuxsim::AtModule& m) { return m.CommandMode && m.PassThroughData.empty(); }));
  EXPECT_TRUE(PortHeld());

  // The held port serves the next call: from +UWSC:0,back the part after the comma is returned.
  Module([](wuxsim::AtModule& m) { return m.Answers["AT+UWSC=0"] = "\r\n+UWSC:0,back\r\nOK\r\n"; });
  std::string value;
  EXPECT_EQ(lib.GetAT(L"UWSC", L"0", &value), 1);
  EXPECT_EQ(value, "back");
}

}  // namespace
}  // namespace wifitest
