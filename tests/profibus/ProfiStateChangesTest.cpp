// Callers change the worker's state while it is busy: an open or a close
// that a caller asks for wins over the step the worker was taking, an open
// learns that it succeeded even when the worker went straight on to serve a
// pending read, and a write reported as failed never reaches the slave
// through a later connection. Each race is tried many times in one process.
#include <atomic>
#include <thread>

#include "tests/profibus/ProfibusFixture.h"

namespace profibus_test {
namespace {

class ProfiStateChanges : public ProfibusTest {
 protected:
  // Spins for about `us` microseconds without giving up the processor.
  static void Spin(int us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
};

// A read while idle is refused (-2) but stays asked for, so a new connection
// goes from connected straight on to serve it. The open still reports the
// connection it made.
TEST_F(ProfiStateChanges, OpenAfterARefusedReadReportsTheConnection) {
  constexpr int Trials = 20;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int64_t reads = Driver.Get("DPReadSlaveData");
    const int64_t writes = Driver.Get("DPWriteSlaveData");
    TProfiSlaveRecord record{};
    ASSERT_EQ(Lib.ReadProfiBusData(&record), -2);
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
    // The new connection served the pending read to its end: the first read,
    // the poll that found the data ready, and the handshake cleared.
    EXPECT_TRUE(WaitFor([&] { return Driver.Get("DPWriteSlaveData") == writes + 1; }, 2000));
    EXPECT_EQ(Driver.Get("DPReadSlaveData"), reads + 2);
    CloseAndWait();
    ExpectIdleSoon();
  }
}

// A read that starts while the new connection still serves a read refused
// before it waits for its own: it delivers the input the slave holds after
// it was asked, never the earlier read's.
TEST_F(ProfiStateChanges, AReadAfterARefusedOneGetsItsOwnData) {
  constexpr int Trials = 20;
  auto input = [&](uint8_t fill) {
    uint8_t bytes[16];
    std::memset(bytes, fill, sizeof bytes);
    ASSERT_EQ(Driver.SetInputFn(bytes, sizeof bytes), 0);
  };
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    input(0x11);
    TProfiSlaveRecord record{};
    ASSERT_EQ(Lib.ReadProfiBusData(&record), -2);
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
    input(0x22);
    ASSERT_EQ(Lib.ReadProfiBusData(&record), 1);
    EXPECT_EQ(record.Bytes[ProfiRecord::InputLength], 16);
    EXPECT_EQ(record.Bytes[ProfiRecord::InputData], 0x22);
    EXPECT_EQ(record.Bytes[ProfiRecord::InputData + 6], 0x22);
    CloseAndWait();
    ExpectIdleSoon();
  }
}

// One thread reads in a loop while another closes the connection, at a
// moment that differs from trial to trial so that the close meets the worker
// in its different states (connected, starting a read, polling, clearing the
// handshake). The close always closes the driver and leaves the worker idle.
TEST_F(ProfiStateChanges, CloseFromAnotherThreadDuringReadsAlwaysCloses) {
  constexpr int Trials = 40;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // The last trial's refused read is served first; the reads below start
    // while it may still be under way.
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
    const int64_t exits = Driver.Get("DPExit");
    std::atomic<int> reads{0};
    std::atomic<bool> refused{false};  // a read answered -2: the worker is idle
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      TProfiSlaveRecord record{};
      while (!stop.load()) {
        const int r = Lib.ReadProfiBusData(&record);
        if (r == 1) reads.fetch_add(1);
        if (r == -2) {
          refused.store(true);
          return;
        }
      }
    });
    // After one to three completed reads, and a few microseconds more.
    const bool reading = WaitFor([&] { return reads.load() >= 1 + trial % 3; }, 3000);
    Spin((trial * 37) % 250);
    EXPECT_EQ(Lib.CloseProfiConnection(), 1);
    const bool idle = WaitFor([&] { return refused.load(); }, 3000);
    stop.store(true);
    reader.join();
    ASSERT_TRUE(reading) << "the reads did not succeed before the close";
    ASSERT_TRUE(idle) << "reads still served after the close";
    EXPECT_EQ(Driver.Get("DPExit"), exits + 1);
    EXPECT_EQ(Driver.Get("CommThreadRunning"), 0);
    TProfiSlaveRecord probe{};
    ASSERT_EQ(Lib.WriteProfiBusData(&probe), -2);
  }
}

// ---- A close while the worker opens the slave: the open fails (-1 after its
// wait), the driver that was started is closed and the worker stays idle ----

struct CloseDuringOpenCase {
  const char* name;
  const char* driverCall;  // the close follows the first call of this entry point
  int delayMs;             // and this long a wait
  int trials;              // each one waits out the open's 6 s
};

void PrintTo(const CloseDuringOpenCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringOpen : public ProfiStateChanges,
                        public ::testing::WithParamInterface<CloseDuringOpenCase> {};

TEST_P(CloseDuringOpen, FailsTheOpenAndClosesTheDriver) {
  const CloseDuringOpenCase& c = GetParam();
  // The slave's notice comes late, so that the worker waits for it a while.
  Driver.Set("OpenNoticeDelayMs", 600);
  for (int trial = 0; trial < c.trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int64_t calls = Driver.Get(c.driverCall);
    const int64_t inits = Driver.Get("DPInit");
    const int64_t exits = Driver.Get("DPExit");
    int opened = 0;
    std::thread opener([&] { opened = Lib.OpenProfiConnection(); });
    // Spins on the driver's count so as to close right after the call.
    const auto start = std::chrono::steady_clock::now();
    while (Driver.Get(c.driverCall) == calls && MsSince(start) < 5000) {
    }
    const bool called = Driver.Get(c.driverCall) > calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    EXPECT_EQ(Lib.CloseProfiConnection(), 1);
    opener.join();
    ASSERT_TRUE(called) << c.driverCall << " was never called";
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(Driver.Get("DPInit"), inits + 1);
    EXPECT_EQ(Driver.Get("DPExit"), exits + 1);
    EXPECT_EQ(Driver.Get("CommThreadRunning"), 0);
    TProfiSlaveRecord probe{};
    ASSERT_EQ(Lib.WriteProfiBusData(&probe), -2);
  }
  // Nothing is left over: the next open connects.
  Driver.Set("OpenNoticeDelayMs", 20);
  EXPECT_EQ(Lib.OpenProfiConnection(), 14);
}

// Right after DPInit the close meets the worker still starting the driver in
// about half the trials, else waiting for the slave's notice; 200 ms after
// the slave's opening it meets it deep in that wait.
INSTANTIATE_TEST_SUITE_P(
    Moments, CloseDuringOpen,
    ::testing::Values(CloseDuringOpenCase{"WhileStartingTheDriver", "DPInit", 0, 3},
                      CloseDuringOpenCase{"WhileAwaitingTheSlave", "DPOpenSlave", 200, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An open asked for while the worker waits in its fault state, before it
// closes the driver, wins: the connection is opened again and the open
// reports it, at once rather than after its 6 s.
TEST_F(ProfiStateChanges, OpenInTheFaultStateWins) {
  constexpr int Trials = 5;
  ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Driver.Set("StatusCode", 4);
    TProfiSlaveRecord record{};
    ASSERT_EQ(Lib.ReadProfiBusData(&record), -1);
    Driver.Set("StatusCode", 0);
    const int64_t inits = Driver.Get("DPInit");
    int opened = 0;
    const int64_t ms = wuxtest::ElapsedMs([&] { opened = Lib.OpenProfiConnection(); });
    EXPECT_EQ(opened, 14);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(Driver.Get("DPInit"), inits + 1);
    int32_t value = -1;
    ASSERT_EQ(Driver.SetRegisterFn(9, 900 + trial), 0);
    EXPECT_EQ(Lib.ReadProfiBusRegister(9, &value), 1);
    EXPECT_EQ(value, 900 + trial);
  }
}

// ---- A register write that comes while the worker is in its fault state or
// closes the driver fails (-1). It must not stay asked for: the next
// connection would send it ----

struct FailedWriteCase {
  const char* name;
  bool slaveFault;  // else a close just before the write
};

void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }

class FailedWrite : public ProfiStateChanges,
                    public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWrite, NeverReachesTheSlaveThroughALaterConnection) {
  const FailedWriteCase& c = GetParam();
  constexpr int Wanted = 6;     // trials in which the write met the worker busy
  constexpr int Attempts = 12;  // a write that found the worker idle already (-2) is tried again
  constexpr int Reg = 21;
  int failedWrites = 0;
  for (int attempt = 0; attempt < Attempts && failedWrites < Wanted; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const int32_t old = 1000 + attempt;
    const int32_t rejected = 0x5A5A0000 + attempt;
    ASSERT_EQ(Driver.SetRegisterFn(Reg, old), 0);
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
    if (c.slaveFault) {
      // The slave reports a fault: the read fails and the worker goes to its
      // fault state, where it stays 100 ms before it closes the driver.
      Driver.Set("StatusCode", 4);
      TProfiSlaveRecord record{};
      ASSERT_EQ(Lib.ReadProfiBusData(&record), -1);
    } else {
      ASSERT_EQ(Lib.CloseProfiConnection(), 1);
    }
    const int written = Lib.WriteProfiBusRegister(Reg, rejected);
    Driver.Set("StatusCode", 0);
    ExpectIdleSoon();
    if (written == -2) continue;  // never asked for: not the case here
    ASSERT_EQ(written, -1);
    ++failedWrites;

    const int64_t writes = Driver.Get("DPWriteSlaveData");
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Driver.Register(Reg), old);
    EXPECT_EQ(Driver.Get("DPWriteSlaveData"), writes) << "the failed write was sent";
    // The connection itself serves as usual.
    int32_t value = 0;
    EXPECT_EQ(Lib.ReadProfiBusRegister(Reg, &value), 1);
    EXPECT_EQ(value, old);
    CloseAndWait();
    ExpectIdleSoon();
  }
  EXPECT_EQ(failedWrites, Wanted) << "too few writes met the worker busy";
}

INSTANTIATE_TEST_SUITE_P(WorkerStates, FailedWrite,
                         ::testing::Values(FailedWriteCase{"InTheFaultState", true},
                                           FailedWriteCase{"WhileClosing", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace profibus_test
