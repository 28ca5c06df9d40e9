// The platform's module loading and file-system helpers on Windows
// (LoadLibraryW, GetProcAddress, FreeLibrary, GetModuleFileNameW,
// GetModuleHandleW, GetModuleHandleExW, GetFileAttributesW,
// SetCurrentDirectoryW) with platform_probe.dll, a DLL of its own that links
// the platform layer, and files in a folder of the test's own.
#include "platform/Module.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/win32/support/Paths.h"
#include "tests/win32/support/TempDir.h"
#include "tests/win32/support/Text.h"

namespace {

using Add = int(__stdcall*)(int, int);
using ModuleQuery = void*(__stdcall*)();

// The probe DLL's full path built from the build's binary folder; every test and Loaded name the
// probe through this one string, so they agree on which file is meant.
std::wstring ProbePath() { return wuxwin::WindowsPath(WUX_TEST_BIN_DIR "/platform_probe.dll"); }

// Turns each backslash into a forward slash, so a test can give the platform layer the same path
// with the other separator: "C:\a\b.dll" becomes "C:/a/b.dll".
std::wstring Slashed(std::wstring path) {
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

// Lowercases each character with towlower; paths are compared through it on both sides because the
// system may report a file name in another case than it was given.
std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The detour through void(*)() turns the looked-up address into a function pointer of type F; a
// null address stays null, which callers check before calling.
template <class F>
F Export(platform::HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(platform::GetProcAddress(module, name)));
}

// Asks the system directly, not the platform layer; GetModuleHandleW takes no reference, so asking
// never changes the answer.
bool Loaded() { return GetModuleHandleW(ProbePath().c_str()) != nullptr; }

// A function of the test program itself.
void ProgramMarker() {}

// Every test that loads the probe frees it again, so it must be absent here; the FreeLibrary below
// must drop the last reference, which Loaded then checks.
TEST(Module, LoadsFindsAndFreesALibraryByEitherSeparator) {
  ASSERT_FALSE(Loaded()) << "a test before left the probe loaded";
  const platform::HMODULE module = platform::LoadLibraryW(Slashed(ProbePath()));
  ASSERT_NE(module, nullptr) << wuxwin::ErrorText(GetLastError());
  const auto add = Export<Add>(module, "ProbeAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_EQ(platform::GetProcAddress(module, "ProbeSubtract"), nullptr);
  // A null module finds nothing, not even a name the probe exports.
  EXPECT_EQ(platform::GetProcAddress(nullptr, "ProbeAdd"), nullptr);

  EXPECT_EQ(Lower(platform::GetModuleFileNameW(module)), Lower(ProbePath()));
  // By either separator, and without taking a reference.
  EXPECT_EQ(platform::GetModuleHandleW(ProbePath()), module);
  EXPECT_EQ(platform::GetModuleHandleW(Slashed(ProbePath())), module);
  EXPECT_TRUE(platform::FreeLibrary(module));
  // Had either GetModuleHandleW above taken a reference, the probe would survive this one
  // FreeLibrary.
  EXPECT_FALSE(Loaded()) << "GetModuleHandleW took a reference";
  EXPECT_EQ(platform::GetModuleHandleW(ProbePath()), nullptr);

  // A missing file and an empty name both give null, and freeing null reports failure.
  EXPECT_EQ(platform::LoadLibraryW(wuxwin::OwnFolder() + L"\\no_such_library.dll"), nullptr);
  EXPECT_EQ(platform::LoadLibraryW(L""), nullptr);
  EXPECT_FALSE(platform::FreeLibrary(nullptr));
}

TEST(Module, ProgramsOwnFileAndModule) {
  const std::wstring program = platform::GetModuleFileNameW(nullptr);
  // Ties the test to the executable's name in its own folder; renaming the test target breaks this
  // line.
  EXPECT_EQ(Lower(program), Lower(wuxwin::OwnFolder() + L"\\win32_platform_tests.exe"));
  // An address in the program's code maps to the program's handle; a heap address lies in no
  // module and gives null.
  EXPECT_EQ(platform::ModuleOfAddress(reinterpret_cast<const void*>(&ProgramMarker)), GetModuleHandleW(nullptr));
  const auto heap = std::make_unique<int>(0);
  EXPECT_EQ(platform::ModuleOfAddress(heap.get()), nullptr);
  // Code linked into the program is never unloaded: nothing to pin.
  EXPECT_EQ(platform::PinOwnModule(), nullptr);
}

// A path longer than MAX_PATH comes back whole. (Loaded through \\?\, which
// takes such paths.)
TEST(Module, FileNameLongerThanMaxPathComesBackWhole) {
  wuxwin::TempDir dir;
  std::wstring folder = dir.Path();
  while (folder.size() < MAX_PATH + 20) {
    folder += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << wuxwin::ErrorText(GetLastError());
  }
  const std::wstring path = folder + L"\\platform_probe.dll";
  ASSERT_TRUE(CopyFileW(ProbePath().c_str(), (L"\\\\?\\" + path).c_str(), FALSE)) << wuxwin::ErrorText(GetLastError());
  const HMODULE module = LoadLibraryW((L"\\\\?\\" + path).c_str());
  if (module == nullptr) GTEST_SKIP() << "no DLL loads from a path this long: " << wuxwin::ErrorText(GetLastError());
  std::wstring name = platform::GetModuleFileNameW(module);
  if (name.rfind(L"\\\\?\\", 0) == 0) name = name.substr(4);
  EXPECT_EQ(Lower(name), Lower(path));
  FreeLibrary(module);
}

TEST(Module, ModuleOfAddressInALibraryIsTheLibraryWithoutAReference) {
  const platform::HMODULE module = platform::LoadLibraryW(ProbePath());
  ASSERT_NE(module, nullptr) << wuxwin::ErrorText(GetLastError());
  // ProbeOwnModule runs inside the probe, so the answer comes from the library's own code and must
  // equal the handle LoadLibraryW returned.
  EXPECT_EQ(Export<ModuleQuery>(module, "ProbeOwnModule")(), module);
  EXPECT_TRUE(platform::FreeLibrary(module));
  // One FreeLibrary balances the one load; an extra reference taken by ModuleOfAddress would keep
  // the probe loaded.
  EXPECT_FALSE(Loaded()) << "ModuleOfAddress took a reference";
}

// The reference PinOwnModule takes keeps the library loaded past its
// user's FreeLibrary, until it is given back.
TEST(Module, PinOwnModuleKeepsTheLibraryLoadedPastOneFreeLibrary) {
  const platform::HMODULE module = platform::LoadLibraryW(ProbePath());
  ASSERT_NE(module, nullptr) << wuxwin::ErrorText(GetLastError());
  const auto add = Export<Add>(module, "ProbeAdd");
  // The pin is a second reference to the same module, so its handle must equal the loaded one.
  void* const pin = Export<ModuleQuery>(module, "ProbePinOwnModule")();
  EXPECT_EQ(pin, module);
  EXPECT_TRUE(platform::FreeLibrary(module));
  // ASSERT, not EXPECT: if the probe were gone, the call to add below would jump into unloaded
  // code.
  ASSERT_TRUE(Loaded()) << "unloaded by its user's FreeLibrary despite the pin";
  EXPECT_EQ(add(1, 2), 3);
  // Giving the pin back drops the last reference.
  EXPECT_TRUE(platform::FreeLibrary(pin));
  EXPECT_FALSE(Loaded());
}

TEST(Paths, BothSeparatorsCutThePath) {
  EXPECT_TRUE(platform::IsPathDelimiter(L'\\'));
  EXPECT_TRUE(platform::IsPathDelimiter(L'/'));
  EXPECT_FALSE(platform::IsPathDelimiter(L':'));
  EXPECT_FALSE(platform::IsPathDelimiter(L'.'));
  // ExtractFileDir cuts at the last separator of either kind, drops one trailing separator, and
  // gives "" when there is none; "C:\file.qvm" yields "C:" without its backslash.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\Program Files\\Wux\\Wux_Com_control.dll", L"C:\\Program Files\\Wux"},
      {L"Z:/work/build/bin/QvmFileLoader.exe", L"Z:/work/build/bin"},
      {L"Z:\\work/mixed\\file.qvm", L"Z:\\work/mixed"},
      {L"C:\\folder\\", L"C:\\folder"},
      {L"\\\\server\\share\\x", L"\\\\server\\share"},
      {L"C:\\file.qvm", L"C:"},
      {L"file.qvm", L""},
      {L"", L""},
  };
  for (const auto& [path, dir] : cases) EXPECT_EQ(platform::ExtractFileDir(path), dir) << wuxwin::Narrow(path);
}

// Each test gets a fresh temporary folder holding a one-byte file Setup1.qvm and an empty folder
// sub; dir_ is declared first, so it exists before SetUp builds paths from it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / L"Setup1.qvm";
    folder_ = dir_ / L"sub";
    // The temporary stream is flushed and closed at the end of the statement, so the file exists
    // with its byte before any test runs.
    std::ofstream(std::filesystem::path(file_)) << "x";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  }
  wuxwin::TempDir dir_;
  std::wstring file_, folder_;
};

TEST_F(Files, ExistenceByKindWithEitherSeparator) {
  const std::wstring missing = dir_ / L"missing.qvm";
  struct Case {
    std::wstring path;
    bool file, regular, directory;
  };
  // FileExists is false for a folder here, just like RegularFileExists; a trailing separator still
  // names the folder, and an empty path names nothing.
  const Case cases[] = {
      {file_, true, true, false},           {Slashed(file_), true, true, false},
      {folder_, false, false, true},        {Slashed(folder_), false, false, true},
      {folder_ + L"\\", false, false, true}, {missing, false, false, false},
      {Slashed(missing), false, false, false}, {L"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wuxwin::Narrow(c.path));
    EXPECT_EQ(platform::FileExists(c.path), c.file);
    EXPECT_EQ(platform::RegularFileExists(c.path), c.regular);
    EXPECT_EQ(platform::DirectoryExists(c.path), c.directory);
  }
}

TEST_F(Files, SetCurrentDirectoryTakesEitherSeparator) {
  // The current directory is shared by the whole process, so the starting one is saved and
  // restored at the end for later tests.
  wchar_t before[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  const auto current = [] {
    wchar_t now[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, now);
    return Lower(now);
  };
  EXPECT_TRUE(platform::SetCurrentDirectoryW(Slashed(folder_)));
  EXPECT_EQ(current(), Lower(folder_));
  // Relative names resolve from sub, so "../Setup1.qvm" reaches the fixture's file.
  EXPECT_TRUE(platform::RegularFileExists(L"../Setup1.qvm")) << "relative names start in the new folder";
  EXPECT_FALSE(platform::SetCurrentDirectoryW(dir_ / L"missing"));
  EXPECT_FALSE(platform::SetCurrentDirectoryW(L""));
  EXPECT_EQ(current(), Lower(folder_)) << "a refused change changes nothing";
  EXPECT_TRUE(platform::SetCurrentDirectoryW(before));
}

}  // namespace
