// The loader library as a program loads it: its exports and nothing else,
// and calls through them against a stand-in communication library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/Module.h"
#include "platform/Text.h"
#include "tests/loader/LoaderFixture.h"
#include "tests/loader/TestSupport.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"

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

}  // namespace
