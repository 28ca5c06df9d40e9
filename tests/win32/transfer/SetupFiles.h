#pragma once
// Setup files (.qvm) written by the tests with the setup-file writer of
// tests/qvmgen, under Windows paths (UTF-16, so that folder names outside
// the ANSI code page work), and the files a transfer must reject.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/qvmgen/QvmWriter.h"

namespace wintransfer {

// A file of Kelvar 1.09.020 in online mode for these motor and module types
// with these records; no ControlSetup entry when there are none.
qvmgen::QvmFile File(const std::string& motorType, const std::string& moduleType,
                     std::vector<qvmgen::Record> records);
// One register-write record: the field from fromBit to toBit, mask as given.
qvmgen::Record Rec(uint64_t reg, int64_t value, int fromBit = 0, int toBit = 31, uint64_t mask = 0xFFFFFFFF);

// Writes the bytes to path (replacing a file there); throws on failure.
void WriteBytes(const std::wstring& path, const std::string& bytes);
// The file's bytes; throws when it cannot be read.
std::string ReadBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
// Writes the setup file and returns path.
std::wstring WriteSetupFile(const std::wstring& path, const qvmgen::QvmFile& file);

// A file the header check rejects, with the transfer result it gives:
// 0x80000000 + the header code.
struct RejectedFile {
  const char* name;
  std::string text;
  uint32_t result;
};
void PrintTo(const RejectedFile& file, std::ostream* out);
// One for each header code 1 to 8; each would write register 20 if accepted.
std::vector<RejectedFile> RejectedFiles();

}  // namespace wintransfer
