// The Wi-Fi module's AT exports through the DLL against a simulated module
// on a COM port. Their texts cross the DLL boundary as std::wstring by value
// and std::string* / std::vector<std::string>*: this works because the
// program and the DLL share one compiler and standard library.
#include "tests/win32/comlib/ComDll.h"
#include "tests/win32/support/RemoteDevices.h"

namespace comlibwin {
namespace {

using Strings = std::vector<std::string>;

class Wifi : public ::testing::Test {
 protected:
  // Starts the module and sets up the serial link to it.
  void Link(bool commandMode = true) {
    module.SetCommandMode(commandMode);
    com_ = module.AddPty();
    module.Start();
    ASSERT_EQ(dll.ConfigureSerial(com_, 115200), 1);
  }
  std::string Traffic() { return comlibwin::Traffic(module); }

  wuxwin::RemoteWifiModule module;
  ComDll dll;
  int com_ = 0;
};

// One command line each; the reply (echo, lines, OK) comes back whole in
// SendAT, as the value after the repeated argument in GetAT, as every value
// line in GetATStatus. ERROR fails them and leaves the outputs.
TEST_F(Wifi, CommandsAndQueriesCarryTheirTexts) {
  module.SetAnswer("AT+UMLA=1", "\r\nOK\r\n");
  module.SetAnswer("AT+UWSC=0,2", "\r\n+UWSC:0,2,abc\r\nOK\r\n");
  module.SetAnswer("AT+UWSSTAT=0", "\r\n+UWSSTAT:0,1\r\n+UWSSTAT:0,2,net\r\nOK\r\n");
  module.SetAnswer("AT+UWSSTAT=1", "\r\n+UWSSTAT:1,1\r\nERROR\r\n");
  Link();
  Strings reply{"earlier"};
  EXPECT_EQ(dll.SendAT(L"UMLA", L"1", &reply), 1) << Traffic();
  EXPECT_EQ(reply, (Strings{"earlier", "AT+UMLA=1\r\r\nOK\r"}));
  EXPECT_EQ(dll.SendAT(L"UWSCA", L"0,5", &reply), 0) << "a command the module rejects";
  EXPECT_EQ(reply.back(), "AT+UWSCA=0,5\r\r\nERROR\r");

  std::string value = "unchanged";
  EXPECT_EQ(dll.GetAT(L"UWSC", L"0,2", &value), 1) << Traffic();
  EXPECT_EQ(value, "abc");
  Strings values{"old"};
  EXPECT_EQ(dll.GetATStatus(L"UWSSTAT", L"0", &values), 1) << Traffic();
  EXPECT_EQ(values, (Strings{"old", "0,1", "0,2,net"}));
  Strings untouched{"old"};
  EXPECT_EQ(dll.GetATStatus(L"UWSSTAT", L"1", &untouched), 0);
  EXPECT_EQ(untouched, Strings{"old"});
  EXPECT_EQ(module.Lines(), (Strings{"AT+UMLA=1", "AT+UWSCA=0,5", "AT+UWSC=0,2", "AT+UWSSTAT=0", "AT+UWSSTAT=1"}));
}

// Text beyond ASCII goes out in the system's ANSI code page, a character it
// lacks as "?". Under Wine that code page follows the locale Wine runs in:
// the bytes are checked for Windows-1252, the Western code page.
TEST_F(Wifi, WideTextTravelsInTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  module.SetAnswer("AT+UWSSID=caf\xE9\x80?", "\r\nOK\r\n");
  Link();
  Strings reply;
  EXPECT_EQ(dll.SendAT(L"UWSSID", L"caf\u00e9\u20ac\u4e00", &reply), 1) << Traffic();
  EXPECT_EQ(module.Lines(), Strings{"AT+UWSSID=caf\xE9\x80?"});
}

// The scan prepares the module and returns the lines of the reply; the
// station list gives the last station's address and its number.
TEST_F(Wifi, ScanAndStationList) {
  module.SetScanLines({"+UWSCAN:0012F1A2B3C4,1,\"Net A\",6,-60", "+UWSCAN:D4CA6E0B4100,1,\"Net B\",11,-71"});
  module.SetStationLines({"+UWAPSTALIST:1,AAAA,1", "+UWAPSTALIST:2,D4CA6E0B4100,-45"});
  Link();
  Strings lines{"old"};
  EXPECT_EQ(dll.GetWifiScan(&lines), 1) << Traffic();
  EXPECT_EQ(lines, (Strings{"AT+UWSCAN", "+UWSCAN:0012F1A2B3C4,1,\"Net A\",6,-60",
                            "+UWSCAN:D4CA6E0B4100,1,\"Net B\",11,-71", "OK"}));
  std::string station = "unchanged";
  int count = 0;
  EXPECT_EQ(dll.GetAPStatus(&station, &count), 1) << Traffic();
  EXPECT_EQ(station, "D4CA6E0B4100");
  EXPECT_EQ(count, -45);
  EXPECT_EQ(module.Lines(), (Strings{"AT+UWSCA=0,4", "AT+UWAPCA=0,4", "AT+UWSCAN", "AT+UWAPSTALIST?"}));
}

// Save and restart: AT&W, AT+CPWROFF, and the module's restart report.
TEST_F(Wifi, SaveAndRestart) {
  Link();
  EXPECT_EQ(dll.SaveATReset(true), 1) << Traffic();
  EXPECT_EQ(module.Lines(), (Strings{"AT&W", "AT+CPWROFF"}));
  EXPECT_EQ(module.Frames("restart").size(), 1u) << Traffic();
}

// From pass-through mode: the escape "+++" (twice, with the guard pause) or
// the text that leaves the mirror; the module takes commands afterwards on
// the port that stayed open.
TEST_F(Wifi, LeavingPassThroughMode) {
  Link(false);
  EXPECT_EQ(dll.EnterATMode(), 1) << Traffic();
  // The call returns on the answer to the first escape; the second may still
  // be on its way to the module.
  ASSERT_TRUE(module.WaitForRequests(2, 5000)) << Traffic();
  EXPECT_EQ(module.Frames("escape"), (Strings{"+++", "+++"}));
  EXPECT_TRUE(module.CommandMode());
  EXPECT_EQ(module.PassThroughData(), "");

  module.SetCommandMode(false);
  EXPECT_EQ(dll.ExitPassThrough(), 1);
  ASSERT_TRUE(module.WaitForRequests(3, 5000)) << Traffic();
  EXPECT_EQ(module.Frames("leave"), Strings{"#Disable uart01 mirror"});
  EXPECT_TRUE(module.CommandMode());

  module.SetAnswer("AT+UWSC=0", "\r\n+UWSC:0,back\r\nOK\r\n");
  std::string value;
  EXPECT_EQ(dll.GetAT(L"UWSC", L"0", &value), 1) << Traffic();
  EXPECT_EQ(value, "back");
}

// In pass-through mode the module forwards commands to the air and answers
// nothing: they fail, SendAT with an empty reply, the scan with no lines.
// An escape that goes unanswered fails EnterATMode.
TEST_F(Wifi, PassThroughModuleAnswersNoCommand) {
  Link(false);
  Strings reply;
  EXPECT_EQ(dll.SendAT(L"UMLA", L"1", &reply), 0);
  EXPECT_EQ(reply, Strings{""});
  EXPECT_EQ(dll.GetWifiScan(&reply), 0);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(module.PassThroughData(), "AT+UMLA=1\rAT+UWSCA=0,4\rAT+UWAPCA=0,4\rAT+UWSCAN\r");
  EXPECT_TRUE(module.Lines().empty());

  module.SetFaults({.Silent = true});
  EXPECT_EQ(dll.EnterATMode(), 0);
  EXPECT_EQ(module.Frames("escape").size(), 2u) << Traffic();
}

}  // namespace
}  // namespace comlibwin
