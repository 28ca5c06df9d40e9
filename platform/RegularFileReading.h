#pragma once
// For the ReadRegularFile implementations: what is the same on every system
// once the file is open.
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Throws EFOpenError: "<What> "<file name>"".
[[noreturn]] void RefuseFile(const char* What, const std::wstring& FileName);

// Throws EFileTooLarge when Size is beyond MaxSize.
void CheckFileSize(unsigned long long Size, size_t MaxSize, const std::wstring& FileName);

// Reads the open file to its end into Bytes through ReadInto(into, count)
// (the bytes read, 0 at the end; it throws on a failure). Room is made for
// Size bytes, the file's size when it was opened; the reading goes on to
// the end all the same, as the file may have grown, but the room grows only
// for bytes that came. Beyond MaxSize it throws EFileTooLarge; on any
// failure Bytes is left empty.
void ReadOpenFile(std::string& Bytes, size_t Size, size_t MaxSize, const std::wstring& FileName,
                  const std::function<size_t(char*, size_t)>& ReadInto);

}  // namespace platform
