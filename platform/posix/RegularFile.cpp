#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Module.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Closes the descriptor when the reading ends, however it ends.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) close(Fd);
  }
};

[[noreturn]] void Refuse(const char* What, const std::wstring& FileName) {
  throw EFOpenError(std::string(What) + " \"" + WideToFileName(FileName) + "\"");
}

void CheckSize(const struct stat& Info, size_t MaxSize, const std::wstring& FileName) {
  if (static_cast<unsigned long long>(Info.st_size) > MaxSize) {
    throw EFileTooLarge("File too large \"" + WideToFileName(FileName) + "\"");
  }
}

}  // namespace

void ReadRegularFile(const std::wstring& FileName, std::string& Bytes, size_t MaxSize) {
  const std::string name = NativePath(FileName);
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) Refuse("Cannot open file", FileName);
  CheckSize(info, MaxSize, FileName);
  // Without blocking: should the name lead to a FIFO by now, opening it
  // must not wait for a writer; the test below then refuses it.
  const TDescriptor file{open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.Fd < 0) Refuse("Cannot open file", FileName);
  if (fstat(file.Fd, &info) != 0 || !S_ISREG(info.st_mode)) Refuse("Cannot open file", FileName);
  CheckSize(info, MaxSize, FileName);

  // Room for the file as it is now; reading goes on to its end all the same,
  // as it may have grown, but the room grows only for bytes that came.
  Bytes.clear();
  size_t size = 0;
  const auto readInto = [&](char* Into, size_t Count) {
    for (;;) {
      const ssize_t got = read(file.Fd, Into, Count);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) Refuse("Cannot read file", FileName);
    }
  };
  try {
    Bytes.resize(static_cast<size_t>(info.st_size));
    for (;;) {
      size_t got = 0;
      if (size < Bytes.size()) {
        got = readInto(Bytes.data() + size, Bytes.size() - size);
      } else {
        char more[65536];
        got = readInto(more, sizeof more);
        Bytes.append(more, got);
      }
      if (got == 0) break;
      size += got;
      if (size > MaxSize) throw EFileTooLarge("File too large \"" + WideToFileName(FileName) + "\"");
    }
  } catch (...) {
    Bytes.clear();
    throw;
  }
  Bytes.resize(size);
}

}  // namespace platform
