/*
 * Binds a UNIX stream socket at a path so that the path names a socket; closing it leaves the file
 * in place.
 */
#include "tests/support/SocketFile.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

namespace wuxtest {

SocketFile::SocketFile(const std::string& path) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path longer than sun_path is cut short.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

SocketFile::~SocketFile() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace wuxtest
