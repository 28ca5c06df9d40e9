#pragma once
// A path that names a socket: a UNIX stream socket bound there, closed at
// the end (the path stays until its folder goes). For the tests that only a
// regular file is read.
#include <string>

namespace wuxtest {

class SocketFile {
 public:
  explicit SocketFile(const std::string& path);
  ~SocketFile();
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;

  // False when the socket could not be bound there.
  bool Bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace wuxtest
