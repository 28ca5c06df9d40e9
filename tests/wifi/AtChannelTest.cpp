// The AT command channel through the library's exports against a simulated
// Wi-Fi module: command lines, reply collection, the OK test and value lines,
// the escape into command mode, and what each export does when the link fails.
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"
#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

// A literal with the NUL bytes inside it.
template <size_t N>
std::string Raw(const char (&text)[N]) {
  // N - 1 drops only the array's terminating NUL, so NUL bytes inside the literal stay in the
  // string; Raw("a\0b") has three bytes, where constructing from the pointer alone would stop
  // after "a".
  return std::string(text, N - 1);
}

// Every AT export gives 0 and leaves its outputs as they were.
void ExpectEveryExportFails(wuxtest::ComLib& lib) {
  // The outputs start with values no export writes, so the checks after the calls show that a
  // failing export leaves every output as it was.
  Strings reply{"old"};
  std::string value = "old";
  int stations = 7;
  EXPECT_EQ(lib.EnterATMode(), 0);
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 0);
  EXPECT_EQ(lib.GetAT(L"UWSC", L"0", &value), 0);
  EXPECT_EQ(lib.GetATStatus(L"UWSC", L"0", &reply), 0);
  EXPECT_EQ(lib.GetAPStatus(&value, &stations), 0);
  EXPECT_EQ(lib.GetWifiScan(&reply), 0);
  EXPECT_EQ(lib.SaveATReset(true), 0);
  EXPECT_EQ(lib.ExitPassThrough(), 0);
  EXPECT_EQ(reply, Strings{"old"});
  EXPECT_EQ(value, "old");
  EXPECT_EQ(stations, 7);
}

// One row of the SendAT table: the reply the module gives to one command line, and what the export
// must return, send and append for it.
struct SendCase {
  const char* name;
  std::wstring command;
  std::wstring value;
  std::string answer;  // the module's reply after its echo; empty: its own default
  std::string line;    // what the module must have received
  int result;
  std::string reply;  // the one element appended
};

// The appended reply is the echo plus the answer without its final byte: "AT+UMLA=1\r" and
// "\r\nOK\r\n" become "AT+UMLA=1\r\r\nOK\r". An ERROR reply still gets appended, with result 0,
// and an "OK" inside a value line does not count as acceptance.
TEST_F(WifiTest, SendAtSendsOneLineAndAppendsTheReplyUpToItsLastByte) {
  const SendCase cases[] = {
      {"value", L"UMLA", L"1", "\r\nOK\r\n", "AT+UMLA=1", 1, "AT+UMLA=1\r\r\nOK\r"},
      {"empty value sends no '='", L"UMLA", L"", "\r\nOK\r\n", "AT+UMLA", 1, "AT+UMLA\r\r\nOK\r"},
      {"rejected", L"UWSCA", L"0,4", "\r\nERROR\r\n", "AT+UWSCA=0,4", 0, "AT+UWSCA=0,4\r\r\nERROR\r"},
      {"OK inside a value is no acceptance", L"UDSC", L"2", "\r\n+UDSC:OK\r\nERROR\r\n", "AT+UDSC=2", 0,
       "AT+UDSC=2\r\r\n+UDSC:OK\r\nERROR\r"},
      {"wide text in the ANSI code page", L"UWSSID", L"caf\u00e9\u20ac\u4e00", "\r\nOK\r\n",
       "AT+UWSSID=caf\xE9\x80?", 1, "AT+UWSSID=caf\xE9\x80?\r\r\nOK\r"},
  };
  // One link serves every case; each exchange closes the port again, which the check at the end of
  // the loop confirms.
  Link();
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Module([&](wuxsim::AtModule& m) {
      // Clearing the received lines makes each case compare only its own command line.
      m.Lines.clear();
      m.Answers[c.line] = c.answer;
      return 0;
    });
    // The existing element shows that the export appends to the vector and does not replace it.
    Strings reply{"earlier"};
    EXPECT_EQ(lib.SendAT(c.command, c.value, &reply), c.result);
    EXPECT_EQ(Lines(), Strings{c.line});
    EXPECT_EQ(reply, (Strings{"earlier", c.reply}));
    EXPECT_FALSE(PortHeld()) << "the port is closed after the exchange";
  }
}

// The reply's last byte stays behind in the input ring; the next command
// starts clean, so it does not open the next reply.
TEST_F(WifiTest, SendAtWithPortKeptOpenDropsTheByteLeftBehindBeforeTheNextCommand) {
  module->Answers["AT+UMLA=1"] = "\r\nOK\r\n";
  // Keeping the port open keeps the input ring between calls, which is what leaves the last byte
  // of the first reply in place.
  Link(true);
  Strings reply;
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 1);
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 1);
  // Both replies are identical, so the second does not start with the "\n" left over from the
  // first.
  EXPECT_EQ(reply, (Strings{"AT+UMLA=1\r\r\nOK\r", "AT+UMLA=1\r\r\nOK\r"}));
  EXPECT_TRUE(PortHeld());
}

// Unlike the queries, SendAT on a silent module still appends one element, empty, and returns 0.
TEST_F(WifiTest, SendAtToASilentModuleAppendsAnEmptyReply) {
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  dev.SetFaults(silent);
  Link();
  Strings reply;
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 0);
  EXPECT_EQ(reply, Strings{""});
  EXPECT_EQ(Lines(), Strings{"AT+UMLA=1"});
  EXPECT_FALSE(PortHeld());
}

struct QueryCase {
  const char* name;
  std::wstring argument;
  std::string line;
  std::string answer;
  int result;
  std::string reply;  // "unchanged" when the reply must stay as it was
};

// GetAT drops the "+UWSC:" prefix, then as many characters as the argument has, plus one:
// "+UWSC:0,2,abc" with "0,2" loses "0,2," and gives "abc". An empty argument still drops one
// character, so "7" becomes "".
TEST_F(WifiTest, GetAtReturnsTheLastValueWithoutTheRepeatedArgument) {
  const QueryCase cases[] = {
      {"argument dropped", L"0,2", "AT+UWSC=0,2", "\r\n+UWSC:0,2,abc\r\nOK\r\n", 1, "abc"},
      {"empty argument drops one character", L"", "AT+UWSC", "\r\n+UWSC:7\r\nOK\r\n", 1, ""},
      {"second value line wins", L"0", "AT+UWSC=0", "\r\n+UWSC:0,first\r\n+UWSC:0,second\r\nOK\r\n", 1,
       "second"},
      {"a ':' inside the value belongs to it", L"0", "AT+UWSC=0", "\r\n+UWSC:0,a:b\r\nOK\r\n", 1, "a:b"},
      {"bytes of value 0 are dropped", L"0", "AT+UWSC=0",
       Raw("\r\n+UWSC:0,a\0bc\r\nO\0K\r\n"), 1, "abc"},
      {"value not longer than the argument", L"0", "AT+UWSC=0", "\r\n+UWSC:0\r\nOK\r\n", 1, ""},
      {"value up to the end of the reply", L"0", "AT+UWSC=0", "\r\nOK\r\n+UWSC:0,xyz\r", 1, "xyz"},
      {"OK without a value line", L"0", "AT+UWSC=0", "\r\nOK\r\n", 1, "unchanged"},
      {"error line", L"0", "AT+UWSC=0", "\r\n+UWSC:0,x\r\nERROR\r\n", 0, "unchanged"},
  };
  Link();
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Module([&](wuxsim::AtModule& m) {
      m.Lines.clear();
      m.Answers[c.line] = c.answer;
      return 0;
    });
    // The sentinel equals the expected reply of the "unchanged" cases, so the check shows that
    // GetAT did not write.
    std::string reply = "unchanged";
    EXPECT_EQ(lib.GetAT(L"UWSC", c.argument, &reply), c.result);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(Lines(), Strings{c.line});
  }
  EXPECT_FALSE(PortHeld());
}

// GetATStatus keeps the argument in each value it appends. An ERROR reply appends nothing, even
// when value lines came before it.
TEST_F(WifiTest, GetAtStatusAppendsEveryValueLineWhole) {
  module->Answers["AT+UWSSTAT=0"] = "\r\n+UWSSTAT:0,1\r\n+UWSSTAT:0,2,net\r\nOK\r\n";
  module->Answers["AT+UWSSTAT=1"] = "\r\n+UWSSTAT:1,1\r\nERROR\r\n";
  Link();
  Strings reply{"old"};
  EXPECT_EQ(lib.GetATStatus(L"UWSSTAT", L"0", &reply), 1);
  EXPECT_EQ(reply, (Strings{"old", "0,1", "0,2,net"}));

  Strings untouched{"old"};
  EXPECT_EQ(lib.GetATStatus(L"UWSSTAT", L"1", &untouched), 0);
  EXPECT_EQ(untouched, Strings{"old"});
  EXPECT_EQ(Lines(), (Strings{"AT+UWSSTAT=0", "AT+UWSSTAT=1"}));
  EXPECT_FALSE(PortHeld());
}

TEST_F(WifiTest, QueriesOfASilentModuleFailAndLeaveTheOutputs) {
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  dev.SetFaults(silent);
  Link();
  std::string value = "unchanged";
  EXPECT_EQ(lib.GetAT(L"UWSC", L"0", &value), 0);
  EXPECT_EQ(value, "unchanged");
  Strings values{"old"};
  EXPECT_EQ(lib.GetATStatus(L"UWSSTAT", L"0", &values), 0);
  EXPECT_EQ(values, Strings{"old"});
  EXPECT_FALSE(PortHeld());
}

TEST_F(WifiTest, EnterAtModeEscapesFromPassThroughAndLeavesThePortOpen) {
  module->CommandMode = false;
  Link();
  EXPECT_EQ(lib.EnterATMode(), 1);
  // The export returns after the first answer, and the second escape reaches the module later, so
  // the test waits for both requests before it compares the frames.
  ASSERT_TRUE(dev.WaitForRequests(2, 2000));
  EXPECT_EQ(Frames("escape"), (Strings{"+++", "+++"}));
  // The escape text must not be counted as pass-through data.
  EXPECT_TRUE(Module([](wuxsim::AtModule& m) { return m.CommandMode && m.PassThroughData.empty(); }));
  EXPECT_TRUE(PortHeld());

  // The module now takes commands on the port that stayed open.
  Module([](wuxsim::AtModule& m) { return m.Answers["AT+UWSC=0"] = "\r\n+UWSC:0,ok\r\nOK\r\n"; });
  std::string value;
  EXPECT_EQ(lib.GetAT(L"UWSC", L"0", &value), 1);
  EXPECT_EQ(value, "ok");
}

TEST_F(WifiTest, EnterAtModeOnASilentModuleGivesUpAndLeavesThePortOpen) {
  module->CommandMode = false;
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  dev.SetFaults(silent);
  Link();
  // Giving up still leaves the port open, as the successful escape does.
  EXPECT_EQ(lib.EnterATMode(), 0);
  ASSERT_TRUE(dev.WaitForRequests(2, 2000));
  EXPECT_EQ(Frames("escape"), (Strings{"+++", "+++"}));
  EXPECT_TRUE(PortHeld());
}

// In pass-through mode the command line and its carriage return become data: nothing is echoed, so
// the reply is one empty element and the module records no command line.
TEST_F(WifiTest, CommandsInPassThroughModeGoToTheAirUnanswered) {
  module->CommandMode = false;
  Link();
  Strings reply;
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 0);
  EXPECT_EQ(reply, Strings{""});
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Module([](wuxsim::AtModule& m) { return m.PassThroughData; }), "AT+UMLA=1\r");
}

TEST_F(WifiTest, WithoutATransportEveryExportFailsQuietly) {
  // Starting the device without a link leaves the library with no configured transport.
  dev.Start();
  ExpectEveryExportFails(lib);
}

// No command line is sent for any call that gets a null output pointer.
TEST_F(WifiTest, NullOutputPointersAreRefusedBeforeAnythingIsSent) {
  Link();
  std::string value;
  int stations = 0;
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", nullptr), 0);
  EXPECT_EQ(lib.GetAT(L"UWSC", L"0", nullptr), 0);
  EXPECT_EQ(lib.GetATStatus(L"UWSC", L"0", nullptr), 0);
  EXPECT_EQ(lib.GetAPStatus(nullptr, &stations), 0);
  // GetAPStatus needs both pointers; either one null is enough to refuse the call.
  EXPECT_EQ(lib.GetAPStatus(&value, nullptr), 0);
  EXPECT_EQ(lib.GetWifiScan(nullptr), 0);
  EXPECT_TRUE(Lines().empty());
}

// A port that cannot be opened fails every operation; the transport's error
// does not leave the export.
TEST_F(WifiTest, APortThatCannotBeOpenedFailsEveryOperation) {
  dev.Start();
  // Configuring a port that does not exist succeeds; the failure only appears when an export tries
  // to open it.
  ASSERT_EQ(lib.ConfigureSerial(MissingComPort, 115200), 1);
  ExpectEveryExportFails(lib);
}

TEST_F(WifiTest, ACommandLineLongerThanTheOutputRingIsRefusedAndThePortClosed) {
  Link();
  Strings reply{"old"};
  // The command line has 9000 value characters plus its prefix. It is refused before anything is
  // written, and the port is still closed afterwards.
  EXPECT_EQ(lib.SendAT(L"UWSSID", std::wstring(9000, L'x'), &reply), 0);
  EXPECT_EQ(reply, Strings{"old"});
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(PortHeld());
}

TEST_F(WifiTest, OverUdpTheFixedTimeOutsFailAndNothingIsSent) {
  dev.Start();
  // Over UDP these exports fail without sending anything, and the outputs keep their earlier
  // values.
  ASSERT_EQ(lib.ConfigureEthernet(wuxtest::Wide(wuxtest::OwnAddress("1.1")), L""), 1);
  Strings reply{"old"};
  std::string value = "old";
  EXPECT_EQ(lib.SendAT(L"UMLA", L"1", &reply), 0);
  EXPECT_EQ(lib.GetAT(L"UWSC", L"0", &value), 0);
  EXPECT_EQ(lib.GetWifiScan(&reply), 0);
  EXPECT_EQ(lib.ExitPassThrough(), 0);
  EXPECT_EQ(lib.EnterATMode(), 0);
  EXPECT_EQ(reply, Strings{"old"});
  EXPECT_EQ(value, "old");
}

}  // namespace
}  // namespace wifitest
