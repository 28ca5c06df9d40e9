#pragma once
// Helpers of the transfer tests: a temporary folder, the console program run
// as a child process, the two libraries loaded with dlopen as the program
// loads them, and setup files written for a test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoaderLibraries.h"
#include "tests/support/TempDir.h"

namespace transfer_test {

using wuxtest::Wide;

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir : public wuxtest::TempDir {
 public:
  TempDir() : wuxtest::TempDir("wux-transfer-") {}
};

void CopyFile(const std::string& from, const std::string& to);
using wuxtest::ReadFile;
void WriteFile(const std::string& path, const std::string& text);

// The program and both libraries copied into one folder, so that a test can
// leave one out, replace one, or put a setup file beside the program.
void InstallProgram(const std::string& folder, const std::string& comLibrary = "",
                    const std::string& loaderLibrary = "");

using wuxtest::ProgramRun;

// The program's first lines: its banner and the versions of both libraries.
extern const std::vector<std::string> Banner;

// Runs the program with arguments and extra environment ("NAME=value"), in
// the working folder given (or the current one).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const std::string& cwd = "");

// The program installed in a folder of the test's own, with com/ beside it
// for the serial lines and setup.qvm, which writes 5 to register 20.
class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  // WUX_COM_DIR naming com/, for the program's environment.
  std::string ComDir() const { return "WUX_COM_DIR=" + (dir / "com"); }
  // Runs the program with com/ as its COM folder.
  ProgramRun Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                 const std::string& cwd = "");
  TempDir dir;
};

// The two libraries as the console program binds them.
using Libraries = wuxtest::LoaderLibraries;
inline Libraries LoadLibraries() { return wuxtest::LoadLoaderLibraries(); }

// One register-write record of a setup file.
struct Record {
  uint64_t RegNo = 0;
  int64_t RegValue = 0;
  int FromBit = 0;
  int ToBit = 31;
  uint64_t BitMask = 0xFFFFFFFF;
};

struct SetupFile {
  std::string KelvarVersion = "1.09.020";
  std::string MotorType = "80";
  std::string ModuleType = "0";
  std::vector<Record> Records;
  std::vector<uint8_t> Eplc;
};
// A setup file of these types with these records.
SetupFile File(const std::string& motorType, const std::string& moduleType, std::vector<Record> records);
// Writes the setup file and returns its path.
std::string WriteSetupFile(const std::string& path, const SetupFile& file);

}  // namespace transfer_test
