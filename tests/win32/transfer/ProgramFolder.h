#pragma once
// QvmFileLoader.exe run as a child process from a folder of the test's own:
// the program and both DLLs copied there (so that a test can leave one out
// or put a setup file beside the program), with setup.qvm, which writes 5
// to register 20, and empty.qvm, a valid file without registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/support/ChildProcess.h"
#include "tests/win32/support/TempDir.h"

namespace wintransfer {

// The program's first lines: its banner and the versions of both libraries.
extern const std::vector<std::string> Banner;
// a followed by b.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b);

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  std::wstring Program() const { return dir / L"QvmFileLoader.exe"; }
  // Runs the program with the arguments, the environment changes
  // ("NAME=value") and the working folder given ("" keeps this one).
  wuxwin::ProgramRun Run(const std::vector<std::wstring>& args, const std::vector<std::wstring>& env = {},
                         const std::wstring& folder = L"");
  wuxwin::TempDir dir{L"wux_program_"};
};

}  // namespace wintransfer
