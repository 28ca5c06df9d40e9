#pragma once
// The server's COM links as its tests look at them: symbolic links in the
// COM folder to the motors' pseudo-terminals.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace simserver_test {

// Whether path is there, a link to nothing included.
inline bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Where the link path leads; "" when it is no link.
inline std::string LinkTarget(const std::string& path) {
  char target[256] = {};
  const ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
  return len > 0 ? std::string(target, static_cast<size_t>(len)) : "";
}

}  // namespace simserver_test
