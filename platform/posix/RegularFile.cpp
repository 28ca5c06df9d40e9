#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Module.h"
#include "platform/RegularFileReading.h"

namespace platform {

namespace {

// Closes the descriptor when the reading ends, however it ends.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) close(Fd);
  }
};

}  // namespace

void ReadRegularFile(const std::wstring& FileName, std::string& Bytes, size_t MaxSize) {
  const std::string name = NativePath(FileName);
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) RefuseFile("Cannot open file", FileName);
  CheckFileSize(static_cast<unsigned long long>(info.st_size), MaxSize, FileName);
  // Without blocking: should the name lead to a FIFO by now, opening it
  // must not wait for a writer; the test below then refuses it.
  const TDescriptor file{open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.Fd < 0) RefuseFile("Cannot open file", FileName);
  if (fstat(file.Fd, &info) != 0 || !S_ISREG(info.st_mode)) RefuseFile("Cannot open file", FileName);
  CheckFileSize(static_cast<unsigned long long>(info.st_size), MaxSize, FileName);

  ReadOpenFile(Bytes, static_cast<size_t>(info.st_size), MaxSize, FileName, [&](char* Into, size_t Count) {
    for (;;) {
      const ssize_t got = read(file.Fd, Into, Count);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) RefuseFile("Cannot read file", FileName);
    }
  });
}

}  // namespace platform
