// The AT channel's timing against a simulated Wi-Fi module that answers late
// or in two parts: the fixed read time-outs (500 ms for a query, 1000 ms for
// the other exchanges), the 50 ms pause after sending a query or a status
// command, the length of the first wait, the 200 ms guard between the two
// escape sequences and the 200 ms pause before the scan reply is collected.
// A late answer lands well inside or well outside a time-out, and durations
// are bounded from below only, so that a slow machine cannot fail them.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Timing.h"
#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

enum class AtCall { SendAt, GetAt, GetAtStatus, WifiScan, SaveAndRestart };

// The module's answers to the command lines the calls below send.
void Answer(wuxsim::AtModule& m) {
  m.Answers["AT+UMLA=1"] = "\r\nOK\r\n";
  m.Answers["AT+UWSC=0"] = "\r\n+UWSC:0,ok\r\nOK\r\n";
  m.Answers["AT+UWSSTAT=0"] = "\r\n+UWSSTAT:0,1\r\nOK\r\n";
  m.ScanLines = {"+UWSCAN:A", "+UWSCAN:B"};
}

class AtTimingTest : public WifiTest {
 protected:
  AtTimingTest() { Answer(*module); }

  // Runs one call; its result, and whether its outputs were written.
  std::pair<int, bool> Run(AtCall call) {
    switch (call) {
      case AtCall::SendAt: {
        Strings reply;
        const int r = lib.SendAT(L"UMLA", L"1", &reply);
        return {r, reply.size() == 1 && !reply[0].empty()};
      }
      case AtCall::GetAt: {
        std::string value = "unchanged";
        const int r = lib.GetAT(L"UWSC", L"0", &value);
        return {r, value == "ok"};
      }
      case AtCall::GetAtStatus: {
        Strings values;
        const int r = lib.GetATStatus(L"UWSSTAT", L"0", &values);
        return {r, values == Strings{"0,1"}};
      }
      case AtCall::WifiScan: {
        Strings lines{"old"};
        const int r = lib.GetWifiScan(&lines);
        return {r, lines == Strings{"AT+UWSCAN", "+UWSCAN:A", "+UWSCAN:B", "OK"}};
      }
      case AtCall::SaveAndRestart:
        return {lib.SaveATReset(true), true};
    }
    return {-99, false};
  }
};

// ---- Fixed time-outs ----

struct LateAnswer {
  const char* name;
  AtCall call;
  int delayMs;     // the whole reply leaves this late
  size_t splitAt;  // >0: the reply pauses after this many bytes ...
  int gapMs;       // ... for this long
  int result;
  bool portOpen = false;  // the port is open before the call, with its own time-outs
};

void PrintTo(const LateAnswer& c, std::ostream* os) { *os << c.name; }

// The module answers the case's call late or in two parts; the call gives
// the case's result, and on success its outputs.
class AtLateAnswer : public AtTimingTest, public ::testing::WithParamInterface<LateAnswer> {
 protected:
  void ExpectTheResult() {
    const LateAnswer& c = GetParam();
    wuxsim::FaultKnobs late;
    late.ReplyDelayMs = c.delayMs;
    late.SplitAt = c.splitAt;
    late.SplitGapMs = c.gapMs;
    dev.SetFaults(late);
    Link();
    if (c.portOpen) {
      ASSERT_EQ(lib.OpenPort(), 1);
    }
    const auto [result, written] = Run(c.call);
    EXPECT_EQ(result, c.result) << Traffic();
    if (c.result == 1) {
      EXPECT_TRUE(written);
    }
  }
};

using AtTimeOut = AtLateAnswer;

TEST_P(AtTimeOut, ALateAnswerCountsOnlyWithinTheTimeOut) {
  ASSERT_NO_FATAL_FAILURE(ExpectTheResult());
  EXPECT_FALSE(PortHeld());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AtTimeOut,
    ::testing::Values(
        // A query waits 50 ms and then 500 ms (plus a millisecond a byte).
        LateAnswer{"QueryAt300ms", AtCall::GetAt, 300, 0, 0, 1},
        LateAnswer{"QueryAt800ms", AtCall::GetAt, 800, 0, 0, 0},
        // A command waits 1000 ms for its first bytes, and ends when the
        // module has been silent that long.
        LateAnswer{"SendAt750ms", AtCall::SendAt, 750, 0, 0, 1},
        LateAnswer{"SendResumingAfter1400ms", AtCall::SendAt, 0, 10, 1400, 0},
        // A port that is open already keeps its own time-outs (200 ms).
        LateAnswer{"SendOnAnOpenPortAt600ms", AtCall::SendAt, 600, 0, 0, 0, true},
        // A status command waits 50 ms and then 1000 ms.
        LateAnswer{"StatusAt750ms", AtCall::GetAtStatus, 750, 0, 0, 1},
        LateAnswer{"StatusAt1400ms", AtCall::GetAtStatus, 1400, 0, 0, 0},
        // The scan and save-and-restart open the port with 1000 ms too.
        LateAnswer{"ScanAt750ms", AtCall::WifiScan, 750, 0, 0, 1},
        LateAnswer{"SaveAt750ms", AtCall::SaveAndRestart, 750, 0, 0, 1},
        LateAnswer{"SaveAt1300ms", AtCall::SaveAndRestart, 1300, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Collection passes ----

// A query takes one byte every 5 ms, so a last line that follows the rest
// 100 ms later is still collected; a status command takes the bytes without
// a pause and is done before it comes.
using AtPasses = AtLateAnswer;

TEST_P(AtPasses, ALastLineThatComesLater) { ExpectTheResult(); }

INSTANTIATE_TEST_SUITE_P(
    Answers, AtPasses,
    ::testing::Values(
        // "AT+UWSC=0\r" "\r\n+UWSC:0,ok\r\n", then "OK\r\n"
        LateAnswer{"QueryOkAfter100ms", AtCall::GetAt, 0, 25, 100, 1},
        // "AT+UWSSTAT=0\r" "\r\n+UWSSTAT:0,1\r\n", then "OK\r\n"
        LateAnswer{"StatusOkAfter100ms", AtCall::GetAtStatus, 0, 29, 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The pause after sending ----

struct SilentCall {
  const char* name;
  AtCall call;
  int64_t minimumMs;  // pause + time-out + a millisecond per awaited byte
};

void PrintTo(const SilentCall& c, std::ostream* os) { *os << c.name; }

class AtPause : public AtTimingTest, public ::testing::WithParamInterface<SilentCall> {};

TEST_P(AtPause, ASilentModuleIsAwaitedForThePauseAndTheTimeOut) {
  const SilentCall& c = GetParam();
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  dev.SetFaults(silent);
  Link();
  int result = -1;
  const int64_t ms = wuxtest::ElapsedMs([&] { result = Run(c.call).first; });
  EXPECT_EQ(result, 0);
  EXPECT_GE(ms, c.minimumMs);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AtPause,
    ::testing::Values(
        // AT+UWSC=0: 50 + 500 + 9 bytes awaited, less 2 ms of rounding.
        SilentCall{"Query", AtCall::GetAt, 557},
        // AT+UWSSTAT=0: 50 + 1000 + 12 bytes awaited, less 2 ms.
        SilentCall{"Status", AtCall::GetAtStatus, 1060}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The first wait ----

// A module without echo whose whole reply is exactly the first wait's count
// (characters of command and argument + 4): one byte more would never come.
TEST_F(AtTimingTest, TheFirstWaitAsksForTheCommandAndArgumentPlusFour) {
  struct Case {
    const char* name;
    std::string line;
    size_t count;  // command + argument + 4
    std::string answer;
    std::function<std::pair<int, std::string>()> call;
    std::string output;
  };
  const Case cases[] = {
      {"SendAT", "AT+UMLA=1", 4 + 1 + 4, "\n\n\n\r\nOK\r\n",
       [&] {
         Strings reply;
         const int r = lib.SendAT(L"UMLA", L"1", &reply);
         return std::pair{r, reply.empty() ? std::string("none") : reply.back()};
       },
       // The reply's last byte stays behind.
       "\n\n\n\r\nOK\r"},
      {"GetAT", "AT+UWSC=0", 4 + 1 + 4, ":0,abc\rOK",
       [&] {
         std::string value = "unchanged";
         const int r = lib.GetAT(L"UWSC", L"0", &value);
         return std::pair{r, value};
       },
       "abc"},
      {"GetATStatus", "AT+UWSSTAT=0", 7 + 1 + 4, ":0,1\r\n\r\nOK\r\n",
       [&] {
         Strings values;
         const int r = lib.GetATStatus(L"UWSSTAT", L"0", &values);
         return std::pair{r, values.size() == 1 ? values[0] : std::string("none")};
       },
       "0,1"},
      {"GetAPStatus, query form", "AT+UWAPSTALIST?", 11 + 0 + 4, ":1,AAAA,3\r\nOK\r\n",
       [&] {
         std::string reply = "unchanged";
         int count = -1;
         const int r = lib.GetAPStatus(&reply, &count);
         return std::pair{r, reply + " " + std::to_string(count)};
       },
       "AAAA 3"},
  };
  module->Echo = false;
  Link();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.answer.size(), c.count);
    Module([&](wuxsim::AtModule& m) { return m.Answers[c.line] = c.answer, 0; });
    const auto [result, output] = c.call();
    EXPECT_EQ(result, 1) << Traffic();
    EXPECT_EQ(output, c.output);
  }
}

// ---- The escape guard ----

TEST_F(AtTimingTest, EscapeSequencesAreSentTwoHundredMillisecondsApart) {
  module->CommandMode = false;
  Link();
  int result = -1;
  const int64_t ms = wuxtest::ElapsedMs([&] { result = lib.EnterATMode(); });
  EXPECT_EQ(result, 1);
  // The module answers the first at once; the call still waits out the guard.
  EXPECT_GE(ms, 200);
  ASSERT_TRUE(dev.WaitForRequests(2, 2000));
  EXPECT_EQ(Frames("escape"), (Strings{"+++", "+++"}));
}

// ---- The scan's pause ----

// The scan takes its first bytes, pauses 200 ms, and then takes what has
// arrived by then: the rest of a reply that pauses 100 ms after the echo.
TEST_F(AtTimingTest, ScanCollectsWhatArrivesDuringItsPause) {
  wuxsim::FaultKnobs split;
  split.SplitAt = 10;  // "AT+UWSCAN" and its carriage return
  split.SplitGapMs = 100;
  dev.SetFaults(split);
  Link();
  EXPECT_EQ(Run(AtCall::WifiScan), std::pair(1, true)) << Traffic();
}

}  // namespace
}  // namespace wifitest
