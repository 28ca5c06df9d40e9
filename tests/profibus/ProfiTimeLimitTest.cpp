// The worker's two time limits, with the stand-in driver answering on a
// timer: the slave must report itself open within 3000 ms of DPOpenSlave,
// and must show read data ready, or acknowledge a write, within 5000 ms of
// the request. Each answer comes well inside or well outside its limit.
// Durations are bounded with wide margins on the slow side.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/profibus/ProfibusFixture.h"

namespace profibus_test {
namespace {

// Runs an action after a delay on a thread of its own, unless it is
// cancelled first; going out of scope cancels it.
class Later {
 public:
  Later(int ms, std::function<void()> action)
      : thread_([this, ms, action = std::move(action)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cancel_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; })) action();
        }) {}
  ~Later() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    cancel_.notify_all();
    thread_.join();
  }
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cancel_;
  bool cancelled_ = false;
  std::thread thread_;
};

// ---- Opening the slave ----

struct OpenNotice {
  const char* name;
  int delayMs;  // the driver's message after DPOpenSlave
  int result;
};

void PrintTo(const OpenNotice& c, std::ostream* os) { *os << c.name; }

class SlaveOpenLimit : public ProfibusTest, public ::testing::WithParamInterface<OpenNotice> {};

TEST_P(SlaveOpenLimit, TheSlaveMustReportWithinThreeSeconds) {
  const OpenNotice& c = GetParam();
  Driver.Set("OpenNoticeDelayMs", c.delayMs);
  // The limit counts from the opening of the slave, not from the start of
  // the worker thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.OpenProfiConnection(), c.result);
  const int64_t ms = MsSince(start);
  if (c.result == 14) {
    EXPECT_EQ(Driver.Get("DPExit"), 0);
  } else {
    // The worker gave up before the message came and closed the driver; the
    // caller waited its 6000 ms for a connection all the same.
    EXPECT_EQ(Driver.Get("DPExit"), 1);
    EXPECT_GE(ms, 5900);
    EXPECT_LT(ms, 9000);
    ExpectIdleSoon();
  }
}

INSTANTIATE_TEST_SUITE_P(Notices, SlaveOpenLimit,
                         ::testing::Values(OpenNotice{"After2400ms", 2400, 14},
                                           OpenNotice{"After3600ms", 3600, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The slave's answer to a request ----

struct SlaveAnswer {
  const char* name;
  bool write;    // a register write (acknowledgement bit) or a data read (data-ready bit)
  int answerMs;  // the slave sets its bit this long after the request
  int result;
};

void PrintTo(const SlaveAnswer& c, std::ostream* os) { *os << c.name; }

class SlaveAnswerLimit : public ConnectedSlave, public ::testing::WithParamInterface<SlaveAnswer> {
 protected:
  void SetUp() override {
    ConnectedSlave::SetUp();
    // The limit counts from the request, not from the opening of the slave.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
};

TEST_P(SlaveAnswerLimit, TheSlaveMustAnswerWithinFiveSeconds) {
  const SlaveAnswer& c = GetParam();
  const char* bit = c.write ? "WriteAcknowledge" : "ReadReady";
  Driver.Set(bit, 0);
  int result = 0;
  int64_t ms = 0;
  {
    Later answer(c.answerMs, [this, bit] { Driver.SetFn(bit, 1); });
    const auto start = std::chrono::steady_clock::now();
    TProfiSlaveRecord record{};
    result = c.write ? Lib.WriteProfiBusRegister(2, 22) : Lib.ReadProfiBusData(&record);
    ms = MsSince(start);
  }
  EXPECT_EQ(result, c.result);
  if (c.result == -1) {
    // Not before the limit: the worker faults, and the call sees it at once.
    EXPECT_GE(ms, 4900);
    ExpectIdleSoon();
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SlaveAnswerLimit,
                         ::testing::Values(SlaveAnswer{"ReadReadyAfter4000ms", false, 4000, 1},
                                           SlaveAnswer{"ReadReadyAfter6000ms", false, 6000, -1},
                                           SlaveAnswer{"WriteAcknowledgedAfter4000ms", true, 4000, 1},
                                           SlaveAnswer{"WriteAcknowledgedAfter6000ms", true, 6000, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A connection closed during an exchange ----

// The waiting caller gives up as soon as the worker is idle again, long
// before the slave's 5000 ms and its own 10000 ms.
TEST_F(ConnectedSlave, ClosingTheConnectionEndsAWaitingReadAtOnce) {
  Driver.Set("ReadReady", 0);
  Later close(500, [this] { Lib.CloseProfiConnection(); });
  const auto start = std::chrono::steady_clock::now();
  TProfiSlaveRecord record{};
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -1);
  EXPECT_LT(MsSince(start), 3500);
  EXPECT_EQ(Driver.Get("DPExit"), 1);
}

}  // namespace
}  // namespace profibus_test
