#include "tests/simserver/NetClaim.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace wuxsim {

namespace {

// As tests/support/OwnAddress.cpp: 127.0 and 127.255 are shared, the low
// ones are left to tools with fixed addresses.
constexpr int FirstNet = 32;
constexpr int LastNet = 254;

// The claim's socket, or -1 when another process holds the network.
int TryClaim(int net) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "wuxtest-net/127." + std::to_string(net);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return fd;
  const int err = errno;
  close(fd);
  if (err != EADDRINUSE) throw std::runtime_error("cannot claim 127." + std::to_string(net) + ": " + std::strerror(err));
  return -1;
}

}  // namespace

NetClaim::NetClaim() {
  constexpr int count = LastNet - FirstNet + 1;
  std::random_device seed;
  const int start = static_cast<int>((seed() ^ static_cast<unsigned>(getpid())) % count);
  for (int i = 0; i < count; ++i) {
    const int net = FirstNet + (start + i) % count;
    fd_ = TryClaim(net);
    if (fd_ >= 0) {
      net_ = net;
      return;
    }
  }
  throw std::runtime_error("every network 127.32 - 127.254 is held by another process");
}

NetClaim::~NetClaim() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace wuxsim
