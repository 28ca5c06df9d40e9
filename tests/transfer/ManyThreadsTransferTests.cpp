// Several threads calling the loader library at once. Two transfers of two
// different setup files: the second waits for the first, so every request of
// one reaches the motor before any of the other, both succeed, and the motor
// ends with the values and the program of the file that ran second. A thread
// that transfers in a loop holds each turn for a whole transfer, yet another
// thread's call waits for at most the transfer in progress. GetDLLVersion
// takes no turn: it answers while a transfer runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "tests/sim/EplcHandler.h"
#include "tests/support/Turns.h"
#include "tests/transfer/LoaderOnLine.h"

namespace transfer_test {
namespace {

class ManyThreadsTransfer : public LoaderOnLine {
 protected:
  template <class F>
  F Export(const char* name) {
    auto f = reinterpret_cast<F>(platform::GetProcAddress(libs.Loader, name));
    if (f == nullptr) ADD_FAILURE() << "the loader lacks " << name;
    return f;
  }
  size_t Requests() { return motor.Requests().size(); }
};

TEST_F(ManyThreadsTransfer, TwoTransfersAtOnceRunOneAfterTheOther) {
  Connect();
  struct Job {
    std::vector<int32_t> values;  // of registers 20, 21, 22
    uint8_t programByte;
    std::string path;
  };
  std::vector<Job> jobs = {{{111, 112, 113}, 0xA1, ""}, {{221, 222, 223}, 0xB2, ""}};
  for (size_t j = 0; j < jobs.size(); ++j) {
    SetupFile file = File("80", "0", {{20, jobs[j].values[0]}, {21, jobs[j].values[1]}, {22, jobs[j].values[2]}});
    file.Eplc.assign(200, jobs[j].programByte);
    jobs[j].path = WriteSetupFile(dir / ("setup" + std::to_string(j) + ".qvm"), file);
  }

  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<int>> results;
  for (const Job& job : jobs) {
    results.push_back(std::async(std::launch::async, [&, start] {
      start.wait();
      return libs.wTransferFile(Wide(job.path), false, false);
    }));
  }
  go.set_value();
  for (std::future<int>& result : results) EXPECT_EQ(result.get(), 1);

  // One transfer's requests, twice over.
  const std::vector<std::string> one = {
      "native read 20", "native read 21", "native read 22", "command entersafemode",
      "native write 20", "native write 21", "native write 22", "eplc command 2",
      "eplc command 7", "eplc block 0", "eplc block 1", "eplc command 1",
      "eplc command 2", "command exitsafemode"};
  std::vector<std::string> twice = one;
  twice.insert(twice.end(), one.begin(), one.end());
  ASSERT_EQ(Trace(), twice);

  // Each half wrote one file's values; the motor keeps the second's.
  std::vector<int32_t> written;
  for (const Arrival& a : Arrivals()) {
    if (a.Request.Protocol == "native" && a.Request.Kind == "write") {
      written.push_back(static_cast<int32_t>(a.Request.Value));
    }
  }
  ASSERT_EQ(written.size(), 6u);
  const size_t second = written[0] == jobs[0].values[0] ? 1 : 0;
  const Job& first = jobs[1 - second];
  EXPECT_EQ(written, (std::vector<int32_t>{first.values[0], first.values[1], first.values[2],
                                           jobs[second].values[0], jobs[second].values[1], jobs[second].values[2]}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(motor.Register(20 + i), jobs[second].values[static_cast<size_t>(i)]);
  const std::vector<uint8_t> program =
      motor.With([](wuxsim::DeviceState& s) { return s.Blobs[wuxsim::EplcHandler::ProgramKey]; });
  // Two blocks of 128 bytes; the program's 200 bytes lead.
  ASSERT_EQ(program.size(), 256u);
  EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + 200),
            std::vector<uint8_t>(200, jobs[second].programByte));
}

TEST_F(ManyThreadsTransfer, AQuickCallWaitsForAtMostTheTransferInProgress) {
  const auto configureAddr = Export<int (*)(int, int)>("ConfigureAddr");
  ASSERT_NE(configureAddr, nullptr);
  Connect();
  // With the flash write a transfer pauses 3 s at its end: a turn long
  // enough that waiting for one more transfer shows above the margin.
  const std::string path = WriteSetupFile(dir / "setup.qvm", File("80", "0", {{20, 5}}));

  // ConfigureAddr with port 0 takes its turn and returns at once; each call
  // is asked while a transfer is in progress.
  constexpr int QuickCalls = 3;
  // Room for a loaded machine on top of the longest transfer.
  constexpr int64_t MarginMs = 1500;

  std::vector<int> transferResults;
  const wuxtest::TurnsSeen seen = wuxtest::QuickCallsBesideABusyThread(
      QuickCalls, MarginMs, [&] { transferResults.push_back(libs.wTransferFile(Wide(path), true, false)); },
      [&] { return Requests(); }, [&](int) { return configureAddr(0, 1); });
  const std::vector<int64_t>& waitedMs = seen.WaitedMs;

  EXPECT_EQ(waitedMs.size(), static_cast<size_t>(QuickCalls))
      << "the transfers stopped before the quick calls were done";
  EXPECT_EQ(seen.QuickResults, std::vector<int>(waitedMs.size(), 1));
  EXPECT_EQ(transferResults, std::vector<int>(transferResults.size(), 1));
  const int64_t longest = seen.LongestBusyMs;
  ASSERT_GE(longest, 3000);
  for (size_t call = 0; call < waitedMs.size(); ++call) {
    EXPECT_GE(waitedMs[call], 100) << "quick call " << call << " did not wait for the transfer in progress";
    EXPECT_LE(waitedMs[call], longest + MarginMs)
        << "quick call " << call << " waited for more than the transfer in progress (longest transfer "
        << longest << " ms, " << transferResults.size() << " transfers)";
  }
}

// A transfer with the flash write pauses 3 s after it; GetDLLVersion, asked
// meanwhile, answers at once and the transfer is still running then.
TEST_F(ManyThreadsTransfer, VersionAnswersAtOnceWhileATransferRuns) {
  const auto getVersion = Export<int (*)(char*, int*)>("GetDLLVersion");
  ASSERT_NE(getVersion, nullptr);
  Connect();
  const std::string path = WriteSetupFile(dir / "setup.qvm", File("80", "0", {{20, 5}}));
  std::future<int> transfer =
      std::async(std::launch::async, [&] { return libs.wTransferFile(Wide(path), true, false); });
  const auto flashWritten = [&] {
    for (const wuxsim::RequestRecord& r : motor.Requests()) {
      if (r.Kind == "writeflash") return true;
    }
    return false;
  };
  const bool flashing = wuxtest::WaitFor(flashWritten, 30000);
  std::vector<int64_t> answeredMs;
  for (int call = 0; call < 3 && flashing; ++call) {
    char version[64] = {};
    int length = 0;
    int result = 0;
    answeredMs.push_back(wuxtest::ElapsedMs([&] { result = getVersion(version, &length); }));
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(version, "V1.03.023, COM_DLL: V1.05.049");
    EXPECT_EQ(length, 29);
  }
  const bool stillRunning = transfer.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  EXPECT_EQ(transfer.get(), 1);
  ASSERT_TRUE(flashing) << "the flash write never reached the motor";
  EXPECT_TRUE(stillRunning) << "the transfer ended before GetDLLVersion was asked";
  for (int64_t ms : answeredMs) EXPECT_LT(ms, 1000);
}

}  // namespace
}  // namespace transfer_test
