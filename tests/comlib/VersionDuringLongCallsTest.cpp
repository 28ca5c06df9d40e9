// GetDLLVersion takes no turn in either library: it only copies a constant
// text, so it answers at once while another thread's long call holds the
// communication library (an ePLC download of several seconds, a network scan
// of 20 s). The loader's GetDLLVersion calls the communication library's
// through its binding table, so it answers at once too. Both libraries are
// loaded with dlopen as the console program loads them, the loader bound to
// the same communication library with SetComDLL. The long call is not
// disturbed: the download is complete, the scan finds the motor.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Module.h"
#include "tests/comlib/ComLib.h"
#include "tests/sim/EplcHandler.h"
#include "tests/support/LoaderLibraries.h"
#include "tests/support/Timing.h"

namespace comlibtest {
namespace {

using wuxtest::Clock;

// An answer this quick did not wait for the long call in progress.
constexpr int64_t QuickMs = 1000;
// After each answer the long call still runs this long at least: the answer
// came well before the long call returned.
constexpr int64_t RunsOnMs = 2000;

// One GetDLLVersion call, asked while the long call runs.
struct Answer {
  int Result = 0;
  std::string Text;
  int Length = 0;
  int64_t TookMs = 0;   // from the moment it was asked
  int64_t RanOnMs = 0;  // how long the long call went on after this answer
  Clock::time_point AnsweredAt{};
};

struct VersionsSeen {
  bool UnderWay = false;  // the long call was seen in progress before the versions were asked
  int64_t LongCallMs = 0;
  Answer Com;     // the communication library's GetDLLVersion
  Answer Loader;  // the loader library's
};

int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

Answer Ask(int (*getVersion)(char*, int*)) {
  Answer a;
  char text[64] = {};
  const auto asked = Clock::now();
  a.Result = getVersion(text, &a.Length);
  a.AnsweredAt = Clock::now();
  a.TookMs = MsBetween(asked, a.AnsweredAt);
  a.Text = text;
  return a;
}

// The name carries "SeveralThreads": labelled "threads" (tests/CMakeLists.txt),
// so these run under ThreadSanitizer too.
class SeveralThreadsVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.Loaded());
    try {
      libs = wuxtest::LoadLoaderLibraries();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    // The same file: dlopen gives the same library, the one the test calls.
    ASSERT_EQ(libs.Com, lib.Handle());
    ASSERT_EQ(libs.SetComDLL(libs.Com), 0);
    loaderVersion = reinterpret_cast<int (*)(char*, int*)>(platform::GetProcAddress(libs.Loader, "GetDLLVersion"));
    ASSERT_NE(loaderVersion, nullptr);
  }

  // Starts longCall on a thread of its own; once underWay() holds, asks the
  // communication library's GetDLLVersion and the loader's; then waits for
  // the long call to end.
  VersionsSeen AskVersionsDuring(const std::function<void()>& longCall, const std::function<bool()>& underWay) {
    VersionsSeen seen;
    std::atomic<bool> ended{false};
    Clock::time_point endedAt{};
    const auto started = Clock::now();
    std::thread caller([&] {
      longCall();
      endedAt = Clock::now();
      ended.store(true);
    });
    seen.UnderWay = wuxtest::WaitFor([&] { return ended.load() || underWay(); }, 30000) && !ended.load();
    if (seen.UnderWay) {
      // Both at once, each on a thread of its own: neither answer waits for
      // the other.
      std::future<Answer> com = std::async(std::launch::async, Ask, lib.GetDLLVersion);
      std::future<Answer> loader = std::async(std::launch::async, Ask, loaderVersion);
      seen.Com = com.get();
      seen.Loader = loader.get();
    }
    caller.join();
    seen.LongCallMs = MsBetween(started, endedAt);
    for (Answer* a : {&seen.Com, &seen.Loader}) a->RanOnMs = MsBetween(a->AnsweredAt, endedAt);
    return seen;
  }

  // Both answered at once, with the right text and 1, while the long call
  // went on for seconds more.
  void ExpectAnsweredWhileItRan(const VersionsSeen& seen) {
    ASSERT_TRUE(seen.UnderWay) << "the long call was not seen in progress (it took " << seen.LongCallMs << " ms)";
    const struct {
      const char* library;
      const Answer& answer;
      std::string text;
    } answers[] = {{"communication library", seen.Com, "V1.05.049"},
                   {"loader library", seen.Loader, "V1.03.023, COM_DLL: V1.05.049"}};
    for (const auto& [library, answer, text] : answers) {
      SCOPED_TRACE(library);
      EXPECT_EQ(answer.Result, 1);
      EXPECT_EQ(answer.Text, text);
      EXPECT_EQ(answer.Length, static_cast<int>(text.size()));
      EXPECT_LT(answer.TookMs, QuickMs) << "GetDLLVersion waited for the call in progress";
      EXPECT_GE(answer.RanOnMs, RunsOnMs) << "the long call (" << seen.LongCallMs
                                          << " ms) did not go on for long after GetDLLVersion answered";
    }
    RecordProperty("long_call_ms", std::to_string(seen.LongCallMs));
    RecordProperty("com_version_ms", std::to_string(seen.Com.TookMs));
    RecordProperty("loader_version_ms", std::to_string(seen.Loader.TookMs));
    RecordProperty("ran_on_after_com_ms", std::to_string(seen.Com.RanOnMs));
    RecordProperty("ran_on_after_loader_ms", std::to_string(seen.Loader.RanOnMs));
  }

  ComDir dir;  // COM links; broadcasts stay on 127.255.255.255
  wuxsim::Device dev;
  ComLib lib;
  wuxtest::LoaderLibraries libs;
  int (*loaderVersion)(char*, int*) = nullptr;
};

// 6 KiB in 48 blocks, each reply 60 ms late (well within the 200 ms a
// command reply and the 400 ms a block acknowledgement is waited for): the
// download lasts about 5.5 s.
TEST_F(SeveralThreadsVersion, BothAnswerAtOnceDuringAnEplcDownload) {
  dev.AddPty(dir.Com(ComPort));
  dev.Start();
  ASSERT_EQ(lib.ConfigureSerial(ComPort, 19200), 1);
  wuxsim::FaultKnobs slow;
  slow.ReplyDelayMs = 60;
  dev.SetFaults(slow);
  const std::vector<uint8_t> program = wuxtest::Sequence(6 * 1024, 3);

  int written = 0;
  const VersionsSeen seen = AskVersionsDuring(
      [&] { written = lib.Put_ePLC(program.data(), static_cast<int>(program.size())); },
      [&] { return !dev.Requests().empty(); });
  ExpectAnsweredWhileItRan(seen);

  EXPECT_EQ(written, static_cast<int>(program.size()));
  EXPECT_EQ(dev.With([](wuxsim::DeviceState& s) { return s.Blobs[wuxsim::EplcHandler::ProgramKey]; }), program);
}

// The scan collects replies for 20 s. The library's socket is bound to an
// address of the test's own, so its probe is told apart from the probes of
// other tests' scans, which the motor hears too.
TEST_F(SeveralThreadsVersion, BothAnswerAtOnceDuringANetworkScan) {
  const std::string motor = OwnAddress("6.1");
  const std::string local = OwnAddress("6.200");
  dev.AddUdp(motor, 47100, true);
  dev.Start();
  ASSERT_EQ(lib.ConfigureEthernet(Wide(motor), Wide(local)), 1);
  const auto probedByThisTest = [&] {
    const std::vector<wuxsim::RequestRecord> requests = dev.Requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const wuxsim::RequestRecord& r) { return r.Peer.rfind(local + ":", 0) == 0; });
  };

  std::vector<std::wstring> found;
  int count = -1;
  const VersionsSeen seen = AskVersionsDuring([&] { count = lib.scan_network(&found); }, probedByThisTest);
  ExpectAnsweredWhileItRan(seen);

  EXPECT_EQ(count, static_cast<int>(found.size()));
  EXPECT_EQ(std::count(found.begin(), found.end(), Wide(motor)), 1);
}

}  // namespace
}  // namespace comlibtest
