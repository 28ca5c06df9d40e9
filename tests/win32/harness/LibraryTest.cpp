// DLLs loaded by path as the tests will load Wux_Com_control.dll and
// Wux_QvmFileloader.dll: a build path (Linux) reaches the same DLL as the
// program's own folder, __stdcall exports are found by their plain names, and
// what is missing is named.
#include <gtest/gtest.h>

#include <string>

#include "tests/win32/support/Library.h"
#include "tests/win32/support/Paths.h"

namespace {

using Add = int(__stdcall*)(int, int);
using WideCharSize = int(__stdcall*)();

TEST(Library, BuildPathAndOwnFolderLoadTheSameDll) {
  wuxwin::Library byBuildPath(wuxwin::WindowsPath(WUX_TEST_BIN_DIR "/harness_probe.dll"));
  wuxwin::Library byOwnFolder(wuxwin::OwnFolder() + L"\\harness_probe.dll");
  EXPECT_EQ(byBuildPath.Handle(), byOwnFolder.Handle());
  EXPECT_EQ(byBuildPath.Get<Add>("HarnessAdd")(2, 40), 42);
  EXPECT_EQ(byBuildPath.Get<WideCharSize>("HarnessWideCharSize")(), 2);
  // Exported undecorated only, as --kill-at makes them.
  EXPECT_EQ(byBuildPath.Find("HarnessAdd@8"), nullptr);
  EXPECT_EQ(byBuildPath.Find("_HarnessAdd@8"), nullptr);
}

TEST(Library, MissingDllAndMissingExportAreNamed) {
  try {
    wuxwin::Library missing(wuxwin::OwnFolder() + L"\\no_such_library.dll");
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_library.dll"), std::string::npos) << e.what();
  }
  wuxwin::Library probe(wuxwin::OwnFolder() + L"\\harness_probe.dll");
  try {
    probe.Get<Add>("HarnessSubtract");
    ADD_FAILURE() << "found";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HarnessSubtract"), std::string::npos) << e.what();
  }
}

}  // namespace
