#pragma once
// Reading a file whole into memory, as the readers of text files do. Only a
// regular file (links followed) is read: a FIFO, a device or a socket could
// block the reader or never end.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform {

// A file that cannot be opened or read, or is no regular file.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file larger than its reader accepts.
class EFileTooLarge : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

// Replaces Bytes with the bytes of the file, reusing Bytes' room. Throws
// EFOpenError, before opening it, when the file is missing or no regular
// file, and EFileTooLarge, before reading it, when it holds more than
// MaxSize bytes; Bytes is then unchanged. A failure while reading (EFOpenError,
// EFileTooLarge for a file that grows beyond MaxSize, std::bad_alloc)
// leaves Bytes empty.
void ReadRegularFile(const std::wstring& FileName, std::string& Bytes, size_t MaxSize);

}  // namespace platform
