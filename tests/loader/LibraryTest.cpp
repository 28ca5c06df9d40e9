// The loader library as a program loads it: its exports and nothing else,
// calls through them against a stand-in communication library, and
// GetDLLVersion while another thread binds the communication library anew.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Module.h"
#include "platform/Text.h"
#include "tests/loader/LoaderFixture.h"
#include "tests/loader/TestSupport.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/Timing.h"

namespace {

using loader_test::FakeComLibrary;

const std::string LoaderPath = std::string(WUX_BIN_DIR) + "/Wux_QvmFileloader.so";

platform::HMODULE LoadLoader() {
  platform::HMODULE h = platform::LoadLibraryW(platform::FileNameToWide(LoaderPath));
  if (h == nullptr) throw std::runtime_error("cannot load " + LoaderPath);
  return h;
}

template <class F>
F Export(platform::HMODULE h, const char* name) {
  return reinterpret_cast<F>(platform::GetProcAddress(h, name));
}

TEST(LoaderLibrary, ExportsExactlyTheSevenFunctions) {
  FILE* nm = popen(("nm -D --defined-only '" + LoaderPath + "'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, nm) != nullptr) {
    char address[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  const std::set<std::string> expected{"GetDLLVersion", "SetComDLL",     "Configure",   "ConfigureAddr",
                                       "ConfigureEthernet", "wTransferFile", "TransferFile"};
  EXPECT_EQ(names, expected);
}

TEST(LoaderLibrary, CallsThroughTheExports) {
  platform::HMODULE loader = LoadLoader();
  auto setComDll = Export<int (*)(platform::HMODULE)>(loader, "SetComDLL");
  auto getVersion = Export<int (*)(char*, int*)>(loader, "GetDLLVersion");
  auto configure = Export<int (*)(int)>(loader, "Configure");
  auto configureAddr = Export<int (*)(int, int)>(loader, "ConfigureAddr");
  auto configureEthernet = Export<int (*)(std::wstring, std::wstring)>(loader, "ConfigureEthernet");
  ASSERT_TRUE(setComDll && getVersion && configure && configureAddr && configureEthernet);

  FakeComLibrary fake("complete");
  fake.Reset(0);
  EXPECT_EQ(setComDll(nullptr), 0);
  EXPECT_EQ(setComDll(fake.Handle()), 0);
  EXPECT_EQ(fake.SetCacheCalls(), 1);

  fake.SetVersion("V1.05.049");
  char buffer[100] = {};
  int length = 0;
  EXPECT_EQ(getVersion(buffer, &length), 1);
  EXPECT_STREQ(buffer, "V1.03.023, COM_DLL: V1.05.049");
  EXPECT_EQ(length, 29);

  EXPECT_EQ(configure(0), 1);
  EXPECT_EQ(fake.Reads(), 0);
  EXPECT_EQ(configure(4), -2);
  EXPECT_EQ(fake.Reads(), 51);
  fake.Reset(3);
  EXPECT_EQ(configureAddr(4, 9), 1);
  EXPECT_EQ(fake.ReadAddress(2), 9);
  fake.Reset(1);
  const std::wstring address = wuxtest::Wide(wuxtest::OwnAddress("0.5"));
  EXPECT_EQ(configureEthernet(address, L""), 1);
  EXPECT_EQ(fake.EthernetAddress(), address);

  // TransferFile takes a UTF-8 name: an empty setup file under a non-ASCII
  // name is found and rejected by its header (0x80000000 + 1).
  auto transferFile = Export<int (*)(const char*, unsigned char)>(loader, "TransferFile");
  ASSERT_NE(transferFile, nullptr);
  loader_test::TempDir dir;
  loader_test::WriteBytes(dir / "\xC3\xA9t\xC3\xA9.qvm", "");
  EXPECT_EQ(transferFile((dir / "\xC3\xA9t\xC3\xA9.qvm").c_str(), 2), static_cast<int>(0x80000001u));
  EXPECT_EQ(transferFile((dir / "missing.qvm").c_str(), 1), 2);
  EXPECT_EQ(transferFile(nullptr, 0), 2);

  FakeComLibrary partial("no_setCacheStatus");
  EXPECT_EQ(setComDll(partial.Handle()), -19);
}

// GetDLLVersion takes no turn, so it runs while another thread's SetComDLL
// binds the communication library anew, here alternating between the real
// one and a stand-in without GetDLLVersion. Each answer is whole: 1 with the
// version text of the real library, or 0 while the stand-in is bound.
TEST(LoaderLibraryManyThreads, VersionWhileAnotherThreadRebinds) {
  platform::HMODULE loader = LoadLoader();
  auto setComDll = Export<int (*)(platform::HMODULE)>(loader, "SetComDLL");
  auto getVersion = Export<int (*)(char*, int*)>(loader, "GetDLLVersion");
  ASSERT_TRUE(setComDll && getVersion);
  const std::string comPath = std::string(WUX_BIN_DIR) + "/Wux_Com_control.so";
  platform::HMODULE com = platform::LoadLibraryW(platform::FileNameToWide(comPath));
  ASSERT_NE(com, nullptr) << comPath;
  FakeComLibrary unversioned("no_GetDLLVersion");
  const char* const Expected = "V1.03.023, COM_DLL: V1.05.049";
  ASSERT_EQ(setComDll(com), 0);

  // The binder goes on for at least MinRounds bindings and until the reader
  // has seen both answers (or MaxMs have passed).
  constexpr int MinRounds = 2000;
  constexpr int64_t MaxMs = 20000;
  std::atomic<bool> bindingDone{false};
  std::atomic<int> versioned{0}, unversionedAnswers{0};
  int rounds = 0, failedBindings = 0;
  std::thread binder([&] {
    const auto start = wuxtest::Clock::now();
    while (rounds < MinRounds || ((versioned.load() == 0 || unversionedAnswers.load() == 0) &&
                                  wuxtest::MsSince(start) < MaxMs)) {
      if (setComDll(rounds % 2 == 0 ? unversioned.Handle() : com) != 0) ++failedBindings;
      ++rounds;
    }
    bindingDone.store(true);
  });

  std::vector<std::string> wrong;
  while (!bindingDone.load()) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    int length = -1;
    const int result = getVersion(buffer, &length);
    if (result == 1 && std::strcmp(buffer, Expected) == 0 && length == static_cast<int>(std::strlen(Expected))) {
      ++versioned;
    } else if (result == 0 && buffer[0] == 'x' && length == -1) {
      ++unversionedAnswers;
    } else if (wrong.size() < 5) {
      wrong.push_back(std::to_string(result) + " \"" + std::string(buffer, strnlen(buffer, sizeof buffer)) +
                      "\" length " + std::to_string(length));
    }
  }
  binder.join();

  EXPECT_EQ(failedBindings, 0);
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
  EXPECT_GT(versioned.load(), 0);
  EXPECT_GT(unversionedAnswers.load(), 0);
  // The answer now is that of the last binding.
  char buffer[64] = {};
  int length = 0;
  const bool lastWasReal = rounds % 2 == 0;
  EXPECT_EQ(getVersion(buffer, &length), lastWasReal ? 1 : 0);
  EXPECT_STREQ(buffer, lastWasReal ? Expected : "");
}

}  // namespace
