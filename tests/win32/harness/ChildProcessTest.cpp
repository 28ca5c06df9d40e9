// Child programs started with CreateProcessW (ChildProcess.h), as the tests
// of QvmFileLoader.exe will start it: the exit code comes back whole, every
// argument arrives as given, the environment and working folder are the
// test's, and a program that hangs is ended at the time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/win32/support/ChildProcess.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/TempDir.h"
#include "tests/win32/support/Text.h"

namespace {

std::wstring Child() { return wuxwin::OwnFolder() + L"\\win32_harness_child.exe"; }

class ChildExitCode : public ::testing::TestWithParam<DWORD> {};

// Beyond a byte: QvmFileLoader ends with 9999, 8888 and 0x8000000N.
TEST_P(ChildExitCode, ComesBackWhole) {
  const DWORD code = GetParam();
  const wuxwin::ProgramRun run = wuxwin::RunProgram({Child(), L"exit", std::to_wstring(code)});
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, code);
  EXPECT_EQ(run.Lines(), std::vector<std::string>{"exiting " + std::to_string(code)});
}

INSTANTIATE_TEST_SUITE_P(Codes, ChildExitCode,
                         ::testing::Values(DWORD{0}, DWORD{1}, DWORD{255}, DWORD{9999}, DWORD{0x80000001},
                                           DWORD{0xFFFFFFFE}),
                         [](const auto& info) { return "Code" + std::to_string(info.param); });

TEST(ChildProcess, ArgumentsArriveAsGiven) {
  const std::vector<std::wstring> args = {L"plain",     L"two words",   L"",          L"quote\"inside",
                                          L"trailing\\", L"dir with\\", L"\\\\server\\share", L"a\\\"b",
                                          L"tab\there",  L"C:\\Program Files\\x.qvm"};
  std::vector<std::wstring> argv = {Child(), L"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  const wuxwin::ProgramRun run = wuxwin::RunProgram(argv);
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  std::vector<std::string> expected;
  for (const auto& a : args) expected.push_back(std::string("[").append(wuxwin::Narrow(a)).append("]"));
  EXPECT_EQ(run.Lines(), expected) << wuxwin::Narrow(wuxwin::CommandLine(argv));
}

TEST(ChildProcess, RunsInTheFolderAndEnvironmentGiven) {
  wuxwin::TempDir folder;
  wuxwin::ProgramOptions options;
  options.Folder = folder.Path();
  options.Environment = {L"WUX_HARNESS_VALUE=two words", L"PATH=" + folder.Path()};
  EXPECT_EQ(wuxwin::RunProgram({Child(), L"cwd"}, options).Lines(),
            std::vector<std::string>{wuxwin::Narrow(folder.Path())});
  EXPECT_EQ(wuxwin::RunProgram({Child(), L"env", L"WUX_HARNESS_VALUE"}, options).Lines(),
            std::vector<std::string>{"two words"});
  // Names are the same in any case; the test's change replaces the variable.
  EXPECT_EQ(wuxwin::RunProgram({Child(), L"env", L"Path"}, options).Lines(),
            std::vector<std::string>{wuxwin::Narrow(folder.Path())});
  // The rest of this process's environment goes along.
  EXPECT_EQ(wuxwin::RunProgram({Child(), L"env", L"WUX_SIMSERVER"}, options).Lines().at(0),
            wuxwin::RunProgram({Child(), L"env", L"WUX_SIMSERVER"}).Lines().at(0));
}

TEST(ChildProcess, HungProgramIsEndedAtTheLimit) {
  wuxwin::ProgramOptions options;
  options.LimitMs = 500;
  const auto start = std::chrono::steady_clock::now();
  const wuxwin::ProgramRun run = wuxwin::RunProgram({Child(), L"sleep", L"60000"}, options);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(run.TimedOut);
  EXPECT_GE(ms.count(), 450);
  EXPECT_LT(ms.count(), 10000);
}

TEST(ChildProcess, MissingProgramIsNamed) {
  const std::wstring missing = wuxwin::OwnFolder() + L"\\no_such_program.exe";
  try {
    wuxwin::RunProgram({missing});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_program.exe"), std::string::npos) << e.what();
  }
}

}  // namespace
