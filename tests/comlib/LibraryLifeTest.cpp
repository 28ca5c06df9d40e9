// Loading the library starts its worker thread; unloading stops it and frees
// everything. Loading and unloading in a loop leaves nothing behind.
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/comlib/ComLib.h"

namespace comlibtest {
namespace {

bool LibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("Wux_Com_control.so") != std::string::npos) return true;
  }
  return false;
}

// The worker thread may still be starting or ending right after a call.
bool WaitForThreads(size_t expected) {
  for (int i = 0; i < 200; ++i) {
    if (Threads() == expected) return true;
    usleep(10000);
  }
  return Threads() == expected;
}

TEST(LibraryLife, LoadStartsOneThreadUnloadStopsIt) {
  // A sanitizer's run-time starts a helper thread of its own with the first
  // thread of the process: have that happen before counting.
  std::thread([] {}).join();
  const size_t before = Threads();
  {
    ComLib lib;
    ASSERT_TRUE(lib.Loaded());
    EXPECT_TRUE(WaitForThreads(before + 1));
  }
  EXPECT_EQ(Threads(), before);
  EXPECT_FALSE(LibraryMapped());
}

TEST(LibraryLife, LoadUnloadLoopLeavesNothing) {
  wuxsim::Device dev;
  dev.AddUdp(OwnAddress("6.1"));
  dev.Start();
  const size_t threads = Threads();
  const size_t files = OpenFiles();
  for (int i = 0; i < 25; ++i) {
    ComLib lib;
    ASSERT_TRUE(lib.Loaded());
    // Every other round with a link that was used and left open.
    if (i % 2 == 0) {
      ASSERT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("6.1")), L"127.0.0.1"), 1);
      lib.setCacheStatus(true);
      int32_t v = 0;
      ASSERT_EQ(lib.GetRegister(1, 1, &v), 1);
    }
  }
  EXPECT_EQ(Threads(), threads);
  EXPECT_EQ(OpenFiles(), files);
  EXPECT_FALSE(LibraryMapped());
  EXPECT_EQ(dev.Requests().size(), 13u);
}

// CloseAll stops the worker thread; the instance stays usable for the
// device operations, and the unload does not wait for the thread.
TEST(LibraryLife, CloseAllStopsTheThreadOnly) {
  wuxsim::Device dev;
  dev.AddUdp(OwnAddress("6.2"));
  dev.SetRegister(3, 33);
  dev.Start();
  const size_t before = Threads();
  ComLib lib;
  ASSERT_TRUE(WaitForThreads(before + 1));
  ASSERT_EQ(lib.ConfigureEthernet(Wide(OwnAddress("6.2")), L""), 1);
  EXPECT_EQ(lib.CloseAll(), 1);
  EXPECT_TRUE(WaitForThreads(before));
  int32_t v = 0;
  EXPECT_EQ(lib.GetRegister(1, 3, &v), 1);
  EXPECT_EQ(v, 33);
  EXPECT_EQ(lib.CloseAll(), 1);
}

TEST(LibraryLife, UnloadIsPrompt) {
  ComLib* lib = new ComLib;
  ASSERT_TRUE(lib->Loaded());
  const auto start = std::chrono::steady_clock::now();
  delete lib;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The worker leaves its idle sleep within 100 ms; the unload waits at most 400 ms for it.
  EXPECT_LT(ms, 2000);
}

}  // namespace
}  // namespace comlibtest
