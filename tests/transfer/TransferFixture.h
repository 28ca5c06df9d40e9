#pragma once
// Helpers of the transfer tests: a temporary folder, the console program run
// as a child process, the two libraries loaded with dlopen as the program
// loads them, and setup files written for a test.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Module.h"

namespace transfer_test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void CopyFile(const std::string& from, const std::string& to);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// The program and both libraries copied into one folder, so that a test can
// leave one out, replace one, or put a setup file beside the program.
void InstallProgram(const std::string& folder, const std::string& comLibrary = "",
                    const std::string& loaderLibrary = "");

struct ProgramRun {
  int Status = -1000;  // the exit status as the shell sees it (0..255)
  std::string Output;  // standard output and error
  std::vector<std::string> Lines() const;
};

// Runs the program with arguments and extra environment ("NAME=value"), in
// the working folder given (or the current one).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const std::string& cwd = "");

// The two libraries as the console program binds them.
struct Libraries {
  platform::HMODULE Com = nullptr;
  platform::HMODULE Loader = nullptr;
  int(*SetComDLL)(platform::HMODULE) = nullptr;
  int(*ConfigureEthernet)(std::wstring, std::wstring) = nullptr;
  int(*Configure)(int) = nullptr;
  int(*wTransferFile)(std::wstring, bool, bool) = nullptr;
  int(*TransferFile)(const char*, bool) = nullptr;
};
Libraries LoadLibraries();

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
// Writes the setup file and returns its path.
std::string WriteSetupFile(const std::string& path, const SetupFile& file);

}  // namespace transfer_test
