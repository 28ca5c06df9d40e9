/*
 * Steps that every ReadRegularFile implementation shares once a file is open. Refusals become
 * exceptions that name the file, and ReadOpenFile fills Bytes through the caller's read function
 * until that function returns 0.
 */
#include "platform/RegularFile.h"

#include "platform/RegularFileReading.h"
#include "platform/Text.h"

namespace platform {

void RefuseFile(const char* What, const std::wstring& FileName) {
  throw EFOpenError(std::string(What) + " \"" + WideToFileName(FileName) + "\"");
}

void CheckFileSize(unsigned long long Size, size_t MaxSize, const std::wstring& FileName) {
  if (Size > MaxSize) throw EFileTooLarge("File too large \"" + WideToFileName(FileName) + "\"");
}

void ReadOpenFile(std::string& Bytes, size_t Size, size_t MaxSize, const std::wstring& FileName,
                  const std::function<size_t(char*, size_t)>& ReadInto) {
  Bytes.clear();
  size_t have = 0;
  try {
    Bytes.resize(Size);
    for (;;) {
      size_t got = 0;
      if (have < Bytes.size()) {
        got = ReadInto(Bytes.data() + have, Bytes.size() - have);
      } else {
        // Once the room made for the opened size is full, reads go through a 64 KiB buffer, so a
        // file that grew adds only the bytes that came.
        char more[65536];
        got = ReadInto(more, sizeof more);
        Bytes.append(more, got);
      }
      if (got == 0) break;
      have += got;
      // The limit is checked after every chunk, so a growing file is stopped soon after it passes
      // MaxSize.
      CheckFileSize(have, MaxSize, FileName);
    }
  } catch (...) {
    Bytes.clear();
    throw;
  }
  // Drops the unused tail when the file shrank: a Size of 100 with 60 bytes read leaves 60.
  Bytes.resize(have);
}

}  // namespace platform
