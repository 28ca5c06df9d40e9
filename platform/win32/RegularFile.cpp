#include "platform/RegularFile.h"

#include <windows.h>

#include "platform/Module.h"
#include "platform/RegularFileReading.h"
#include "platform/win32/Shared.h"

namespace platform {

namespace {

// Closes the handle when the reading ends, however it ends.
struct THandle {
  HANDLE Handle;
  ~THandle() {
    if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  }
};

}  // namespace

void ReadRegularFile(const std::wstring& FileName, std::string& Bytes, size_t MaxSize) {
  if (!RegularFileExists(FileName)) RefuseFile("Cannot open file", FileName);
  const THandle file{::CreateFileW(Backslashed(FileName).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.Handle == INVALID_HANDLE_VALUE) RefuseFile("Cannot open file", FileName);
  // A file on a disk, not a device or a pipe that the name may lead to by now.
  if (::GetFileType(file.Handle) != FILE_TYPE_DISK) RefuseFile("Cannot open file", FileName);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Handle, &size)) RefuseFile("Cannot open file", FileName);
  CheckFileSize(static_cast<unsigned long long>(size.QuadPart), MaxSize, FileName);

  ReadOpenFile(Bytes, static_cast<size_t>(size.QuadPart), MaxSize, FileName, [&](char* Into, size_t Count) {
    const DWORD ask = Count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(Count);
    DWORD got = 0;
    if (!::ReadFile(file.Handle, Into, ask, &got, nullptr)) RefuseFile("Cannot read file", FileName);
    return static_cast<size_t>(got);
  });
}

}  // namespace platform
