#include "platform/RegularFile.h"

#include <windows.h>

#include "platform/Module.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Closes the handle when the reading ends, however it ends.
struct THandle {
  HANDLE Handle;
  ~THandle() {
    if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  }
};

[[noreturn]] void Refuse(const char* What, const std::wstring& FileName) {
  throw EFOpenError(std::string(What) + " \"" + WideToFileName(FileName) + "\"");
}

void CheckSize(unsigned long long Size, size_t MaxSize, const std::wstring& FileName) {
  if (Size > MaxSize) throw EFileTooLarge("File too large \"" + WideToFileName(FileName) + "\"");
}

}  // namespace

void ReadRegularFile(const std::wstring& FileName, std::string& Bytes, size_t MaxSize) {
  if (!RegularFileExists(FileName)) Refuse("Cannot open file", FileName);
  std::wstring name = FileName;
  for (auto& c : name) {
    if (c == L'/') c = L'\\';
  }
  const THandle file{::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.Handle == INVALID_HANDLE_VALUE) Refuse("Cannot open file", FileName);
  // A file on a disk, not a device or a pipe that the name may lead to by now.
  if (::GetFileType(file.Handle) != FILE_TYPE_DISK) Refuse("Cannot open file", FileName);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Handle, &size)) Refuse("Cannot open file", FileName);
  CheckSize(static_cast<unsigned long long>(size.QuadPart), MaxSize, FileName);

  // Room for the file as it is now; reading goes on to its end all the same,
  // as it may have grown, but the room grows only for bytes that came.
  Bytes.clear();
  size_t have = 0;
  const auto readInto = [&](char* Into, size_t Count) {
    const DWORD ask = Count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(Count);
    DWORD got = 0;
    if (!::ReadFile(file.Handle, Into, ask, &got, nullptr)) Refuse("Cannot read file", FileName);
    return static_cast<size_t>(got);
  };
  try {
    Bytes.resize(static_cast<size_t>(size.QuadPart));
    for (;;) {
      size_t got = 0;
      if (have < Bytes.size()) {
        got = readInto(Bytes.data() + have, Bytes.size() - have);
      } else {
        char more[65536];
        got = readInto(more, sizeof more);
        Bytes.append(more, got);
      }
      if (got == 0) break;
      have += got;
      if (have > MaxSize) throw EFileTooLarge("File too large \"" + WideToFileName(FileName) + "\"");
    }
  } catch (...) {
    Bytes.clear();
    throw;
  }
  Bytes.resize(have);
}

}  // namespace platform
