// Two threads transferring two different setup files through the loader
// library at once: the second transfer waits for the first, so every request
// of one reaches the motor before any of the other, both succeed, and the
// motor ends with the values and the program of the file that ran second.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/sim/EplcHandler.h"
#include "tests/transfer/LoaderOnLine.h"

namespace transfer_test {
namespace {

class ManyThreadsTransfer : public LoaderOnLine {};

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

}  // namespace
}  // namespace transfer_test
