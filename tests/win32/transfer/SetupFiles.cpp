/*
 * Builds the setup files for the Windows transfer tests with the qvmgen writer, and moves bytes
 * between memory and UTF-16 paths through the Win32 file API. File and Rec put a QvmFile and its
 * records together. WriteSetupFile turns one into text with QvmText and passes it to WriteBytes.
 * RejectedFiles starts every case from the same one-record file and changes only its header. Each
 * helper throws std::runtime_error, naming the narrowed path, when a file cannot be created,
 * opened or fully written.
 */
#include "tests/win32/transfer/SetupFiles.h"

#include <windows.h>

#include <stdexcept>

#include "tests/win32/support/Text.h"

namespace wintransfer {

qvmgen::QvmFile File(const std::string& motorType, const std::string& moduleType,
                     std::vector<qvmgen::Record> records) {
  qvmgen::QvmFile file;
  file.MotorType = motorType;
  file.ModuleType = moduleType;
  file.OnlineMode = "Yes";
  // The ControlSetup entry follows the records: an empty list gives a file without it.
  file.WithControlSetup = !records.empty();
  file.Records = std::move(records);
  return file;
}

qvmgen::Record Rec(uint64_t reg, int64_t value, int fromBit, int toBit, uint64_t mask) {
  qvmgen::Record r;
  r.RegNo = reg;
  r.RegValue = value;
  r.FromBit = fromBit;
  r.ToBit = toBit;
  r.BitMask = mask;
  return r;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps it closed to other openers
  // while it is written.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create " + wuxwin::Narrow(path) + ": " + wuxwin::ErrorText(GetLastError()));
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The handle is closed before the result is checked, so a failed write still releases it.
  CloseHandle(file);
  // A short write counts as a failure, just like a failed call.
  if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + wuxwin::Narrow(path));
}

std::string ReadBytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + wuxwin::Narrow(path) + ": " + wuxwin::ErrorText(GetLastError()));
  }
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(file);
  return bytes;
}

// True for any path that has attributes, so a folder counts as existing too.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring WriteSetupFile(const std::wstring& path, const qvmgen::QvmFile& file) {
  WriteBytes(path, qvmgen::QvmText(file));
  return path;
}

void PrintTo(const RejectedFile& file, std::ostream* out) { *out << file.name; }

std::vector<RejectedFile> RejectedFiles() {
  // Every case begins as one record writing 5 to register 20, so a file that wrongly passed the
  // header check would change register 20.
  const auto text = [](auto change) {
    qvmgen::QvmFile file = File("80", "0", {Rec(20, 5)});
    change(file);
    return qvmgen::QvmText(file);
  };
  // From Kelvar 1.09.021 on a file must state its online mode.
  const auto stating = [](qvmgen::QvmFile& f) { f.KelvarVersion = "1.09.021"; };
  // Each expected result is 0x80000000 plus the header code, from 0x80000001 for EmptyFile to
  // 0x80000008 for NotOnline.
  return {
      {"EmptyFile", "", 0x80000001},
      {"NoKelvarLine", text([](qvmgen::QvmFile& f) { f.KelvarVersion.reset(); }), 0x80000002},
      {"KelvarTooOld", text([](qvmgen::QvmFile& f) { f.KelvarVersion = "1.08.059"; }), 0x80000003},
      // Six fields: no whole record.
      {"RecordsNotWhole", text([](qvmgen::QvmFile& f) { f.RecordText = "20;5;1.0;4;0;31"; }), 0x80000004},
      {"NoMotorType", text([](qvmgen::QvmFile& f) { f.MotorType.reset(); }), 0x80000005},
      {"NoModuleType", text([](qvmgen::QvmFile& f) { f.ModuleType.reset(); }), 0x80000006},
      {"NoOnlineMode", text([&](qvmgen::QvmFile& f) { stating(f); f.OnlineMode.reset(); }), 0x80000007},
      {"NotOnline", text([&](qvmgen::QvmFile& f) { stating(f); f.OnlineMode = "No"; }), 0x80000008},
  };
}

}  // namespace wintransfer
