// PROFIBUS DP calls from several threads: register exchanges take their
// turns, so each thread reads its own register's value; a call that waits
// for the worker thread lets other callers through, so that closing the port
// or the connection from another thread is not held up by it; and the worker
// never sees a transport that is half set up or gone.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/profibus/ProfibusFixture.h"
#include "tests/sim/Device.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"

namespace profibus_test {
namespace {

class ProfiManyThreads : public ConnectedSlave {};

TEST_F(ProfiManyThreads, RegisterExchangesTakeTurns) {
  constexpr int Threads = 3;
  constexpr int Rounds = 40;
  // Thread t reads register 10 + t, which holds a value of its own, and
  // writes and reads back register 20 + t.
  for (int t = 0; t < Threads; ++t) ASSERT_EQ(Driver.SetRegisterFn(10 + t, 0x1000 * (t + 1) + 5), 0);
  std::vector<std::vector<std::string>> faults(Threads);
  std::vector<std::thread> callers;
  for (int t = 0; t < Threads; ++t) {
    callers.emplace_back([&, t] {
      auto fault = [&](int round, const std::string& what) {
        if (faults[t].size() < 5) faults[t].push_back("round " + std::to_string(round) + ": " + what);
      };
      for (int round = 0; round < Rounds; ++round) {
        int32_t known = 0;
        const int r = Lib.ReadProfiBusRegister(10 + t, &known);
        if (r != 1 || known != 0x1000 * (t + 1) + 5) {
          fault(round, "read " + std::to_string(r) + " value " + std::to_string(known));
        }
        const int32_t value = t * 1000 + round;
        if (Lib.WriteProfiBusRegister(20 + t, value) != 1) fault(round, "write failed");
        int32_t back = -1;
        if (Lib.ReadProfiBusRegister(20 + t, &back) != 1 || back != value) {
          fault(round, "read back " + std::to_string(back) + " after writing " + std::to_string(value));
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (int t = 0; t < Threads; ++t) {
    EXPECT_TRUE(faults[t].empty()) << "thread " << t << ": " << ::testing::PrintToString(faults[t]);
    EXPECT_EQ(Driver.Register(20 + t), t * 1000 + Rounds - 1);
  }
}

// A slave that never reports read data keeps a read waiting until the
// worker gives up after 5 s. Meanwhile another thread closes the port at
// once, and closing the connection ends the waiting read.
TEST_F(ProfiManyThreads, ClosingGetsThroughAWaitingRead) {
  Driver.Set("ReadReady", 0);
  int64_t closePortMs = -1;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closePortMs = wuxtest::ElapsedMs([&] { Lib.ClosePort(); });
    Lib.CloseProfiConnection();
  });
  TProfiSlaveRecord record{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lib.ReadProfiBusData(&record), -1);
  const int64_t readMs = MsSince(start);
  closer.join();
  EXPECT_LT(closePortMs, 2000);
  // Ended by the close, well before the worker's own 5 s limit.
  EXPECT_LT(readMs, 3500);
}

// The connected worker looks at the transport on every turn. Ethernet
// set-ups that fail (a local address that cannot be bound) while it does so
// leave it nothing half-made or freed to look at, and the set-up that works
// gives a link that serves beside the connection.
TEST_F(ProfiManyThreads, LinkSetUpsWhileTheWorkerIsConnected) {
  wuxsim::Device dev;
  const std::string address = wuxtest::OwnAddress("3.1");
  dev.AddUdp(address);
  dev.SetRegister(5, 55);
  dev.Start();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Lib.ConfigureEthernet(wuxtest::Wide(address), L"192.0.2.1"), 0);
  ASSERT_EQ(Lib.ConfigureEthernet(wuxtest::Wide(address), L""), 1);
  int32_t v = 0;
  EXPECT_EQ(Lib.GetRegister(1, 5, &v), 1);
  EXPECT_EQ(v, 55);
  ASSERT_EQ(Driver.SetRegisterFn(9, 99), 0);
  EXPECT_EQ(Lib.ReadProfiBusRegister(9, &v), 1);
  EXPECT_EQ(v, 99);
}

// The worker reads the driver's folder when it loads the driver, while
// another thread may be setting it.
TEST_F(ProfiManyThreads, DriverFolderSetWhileConnecting) {
  std::atomic<bool> done{false};
  std::thread setter([&] {
    while (!done.load()) {
      EXPECT_EQ(Lib.SetDllPath(kDriverDir.c_str()), 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Lib.OpenProfiConnection(), 14);
    CloseAndWait();
    ExpectIdleSoon();
  }
  done.store(true);
  setter.join();
}

}  // namespace
}  // namespace profibus_test
