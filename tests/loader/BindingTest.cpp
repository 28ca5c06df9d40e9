// Binding the communication library by name: the check order and codes, the
// keep-open call, and the real Wux_Com_control.so.
#include <gtest/gtest.h>

#include <cstring>

#include "loader/LoaderApi.h"
#include "platform/Text.h"
#include "tests/loader/LoaderFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"

namespace {

using loader_test::FakeComLibrary;
using loader_test::LoaderStateTest;

class BindingTest : public LoaderStateTest {};

// Each variant of the fake module lacks the named export, and the expected value is what SetComDLL
// returns for it. When two exports are missing, the one checked first decides: without
// ReadRegister and cmd_write_flash the result is -7, not -20. Lookups that are not checked, such
// as GetRegister, never fail the binding.
TEST_F(BindingTest, MissingExportsGiveTheirCodes) {
  struct Case {
    const char* variant;
    int result;
  };
  const Case cases[] = {
      {"complete", 0},
      {"no_Configure", -1},
      {"no_ConfigureEthernet", -1},
      {"no_ReadRegister", -7},
      {"no_WriteRegister", -9},
      {"no_ReadNetXRegister", -11},
      {"no_WriteNetXRegister", -12},
      {"no_CloseAll", -13},
      {"no_Put_ePLC", -14},
      {"no_cmd_set_defaults", -15},
      {"no_GetNetXRegister", -17},
      {"no_PutNetXRegister", -18},
      {"no_setCacheStatus", -19},
      {"no_cmd_write_flash", -20},
      {"no_cmd_entersafemode", -21},
      {"no_cmd_exitsafemode", -22},
      {"no_SetMotorTypeSelection", -23},
      {"no_ReadRegister_cmd_write_flash", -7},  // the first in the check order decides
      {"no_GetRegister", 0},                      // looked up, not checked
      {"no_GetDLLVersion", 0},
  };
  for (const Case& c : cases) {
    FakeComLibrary fake(c.variant);
    // Clears the global table so entries bound by the previous case's module cannot carry over
    // into this case.
    TComLibraryApi = TComLibraryApiTable();
    EXPECT_EQ(LoaderApi::SetComDLL(fake.Handle()), c.result) << c.variant;
    // The handle is stored even when the binding fails.
    EXPECT_EQ(ComLibraryHandle, fake.Handle()) << c.variant;
    // That variant has no setCacheStatus export, so its keep-open call cannot be counted.
    if (std::strcmp(c.variant, "no_setCacheStatus") != 0) {
      // Called exactly when the binding succeeded, with 1.
      EXPECT_EQ(fake.SetCacheCalls(), c.result == 0 ? 1 : 0) << c.variant;
      if (c.result == 0) {
        EXPECT_EQ(fake.LastCacheArg(), 1) << c.variant;
      }
    }
  }
}

// SetMotorTypeSelection (-23) is checked after cmd_write_flash (-20), yet it is already filled in.
// All lookups therefore happen before the first check, and a failure keeps them.
TEST_F(BindingTest, FailedBindingKeepsWhatWasFound) {
  FakeComLibrary fake("no_cmd_write_flash");
  ASSERT_EQ(LoaderApi::SetComDLL(fake.Handle()), -20);
  EXPECT_NE(TComLibraryApi.Configure, nullptr);
  EXPECT_NE(TComLibraryApi.SetMotorTypeSelection, nullptr);  // looked up before the checks
  EXPECT_EQ(TComLibraryApi.cmd_write_flash, nullptr);
}

// A null handle returns 0 and keeps the handle and table. The unchanged call count of 1 shows that
// keep-open is not called again.
TEST_F(BindingTest, NullHandleChangesNothing) {
  FakeComLibrary fake("complete");
  ASSERT_EQ(LoaderApi::SetComDLL(fake.Handle()), 0);
  const TComLibraryApiTable before = TComLibraryApi;
  EXPECT_EQ(LoaderApi::SetComDLL(nullptr), 0);
  EXPECT_EQ(ComLibraryHandle, fake.Handle());
  EXPECT_EQ(TComLibraryApi.Configure, before.Configure);
  EXPECT_EQ(TComLibraryApi.GetRegister, before.GetRegister);
  EXPECT_EQ(fake.SetCacheCalls(), 1);

  // Rebinding to another module fills the table anew.
  FakeComLibrary other("no_GetRegister");
  EXPECT_EQ(LoaderApi::SetComDLL(other.Handle()), 0);
  // A null GetRegister after rebinding shows the new table is not merged with the old module's
  // entries.
  EXPECT_EQ(TComLibraryApi.GetRegister, nullptr);
  EXPECT_NE(TComLibraryApi.Configure, before.Configure);
}

// The text is the loader's own "V1.03.023", then ", COM_DLL: ", then at most 9 characters of the
// module's version. Bytes above 0x7F are copied unchanged.
TEST_F(BindingTest, VersionTextJoinsBothVersions) {
  FakeComLibrary fake("complete");
  ASSERT_EQ(LoaderApi::SetComDLL(fake.Handle()), 0);
  struct Case {
    const char* comVersion;
    const char* text;
  };
  const Case cases[] = {
      {"V1.05.049", "V1.03.023, COM_DLL: V1.05.049"},
      {"V1.05.049-and-more", "V1.03.023, COM_DLL: V1.05.049"},  // at most 9 characters kept
      {"", "V1.03.023, COM_DLL: "},
      {"\x80\xE9", "V1.03.023, COM_DLL: \x80\xE9"},
  };
  for (const Case& c : cases) {
    fake.SetVersion(c.comVersion);
    // Eight 'x' bytes beyond the size limit reveal any write past it.
    char buffer[LoaderApi::VersionTextBufferSize + 8];
    std::memset(buffer, 'x', sizeof buffer);
    int length = -1;
    ASSERT_EQ(LoaderApi::GetDLLVersion(buffer, &length), 1);
    EXPECT_STREQ(buffer, c.text);
    // For example, "V1.03.023, COM_DLL: " is 20 characters plus 9 from "V1.05.049", giving 29;
    // with the terminator that fills exactly 30.
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
    EXPECT_LE(length + 1, LoaderApi::VersionTextBufferSize);
    EXPECT_EQ(buffer[LoaderApi::VersionTextBufferSize], 'x');  // nothing beyond 30 bytes
  }
}

// With no module bound, GetDLLVersion returns 0 and touches neither buffer nor length. Configure
// and ConfigureEthernet return -2 and leave Connected false.
TEST_F(BindingTest, CallsWithoutTheirEntryFailWithoutCalling) {
  char buffer[64] = "untouched";
  int length = -1;
  EXPECT_EQ(LoaderApi::GetDLLVersion(buffer, &length), 0);  // nothing bound
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(length, -1);
  EXPECT_EQ(LoaderApi::Configure(3), -2);
  EXPECT_EQ(LoaderApi::ConfigureEthernet(wuxtest::Wide(wuxtest::OwnAddress("0.1")), L""), -2);
  EXPECT_FALSE(Connected);

  // A bound module without GetDLLVersion behaves the same, and a null buffer also gives 0.
  FakeComLibrary fake("no_GetDLLVersion");
  ASSERT_EQ(LoaderApi::SetComDLL(fake.Handle()), 0);
  EXPECT_EQ(LoaderApi::GetDLLVersion(buffer, &length), 0);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(LoaderApi::GetDLLVersion(nullptr, &length), 0);
}

TEST_F(BindingTest, RealCommunicationLibraryBinds) {
  const std::string path = std::string(WUX_BIN_DIR) + "/Wux_Com_control.so";
  platform::HMODULE com = platform::LoadLibraryW(platform::FileNameToWide(path));
  // Skipped rather than failed when the built module is absent from WUX_BIN_DIR.
  if (com == nullptr) GTEST_SKIP() << "communication library not built: " << path;
  EXPECT_EQ(LoaderApi::SetComDLL(com), 0);
  char buffer[100] = {};
  int length = 0;
  ASSERT_EQ(LoaderApi::GetDLLVersion(buffer, &length), 1);
  EXPECT_STREQ(buffer, "V1.03.023, COM_DLL: V1.05.049");
  EXPECT_EQ(length, 29);
}

}  // namespace
