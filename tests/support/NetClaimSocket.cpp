/*
 * Claims a network 127.<n> by binding a datagram socket in the abstract Unix namespace, named
 * after that network. A successful bind is the claim; EADDRINUSE means another process holds it.
 * ClaimFreeNet tries every network in the range, starting at a random one.
 */
#include "tests/support/NetClaimSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace wuxtest {

int TryClaimNet(int net) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, nothing in the file system.
  const std::string name = "wuxtest-net/127." + std::to_string(net);
  // The name follows the leading zero byte and is not zero-terminated.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  // The length covers the offset of sun_path, the leading zero and the name. For example,
  // "wuxtest-net/127.40" has 18 bytes, so the length is the offset plus 19.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return fd;
  const int err = errno;
  close(fd);
  // Only EADDRINUSE means the network is held; any other error throws.
  if (err != EADDRINUSE) {
    throw std::runtime_error("cannot claim 127." + std::to_string(net) + ": " + std::strerror(err));
  }
  return -1;
}

std::pair<int, int> ClaimFreeNet(int avoid) {
  constexpr int count = LastClaimNet - FirstClaimNet + 1;
  std::random_device seed;
  // count is 223 (254 - 32 + 1). Mixing in the pid separates processes that start together.
  const int start = static_cast<int>((seed() ^ static_cast<unsigned>(getpid())) % count);
  for (int i = 0; i < count; ++i) {
    // Example: with start 220 and i 5, net is 32 + 225 % 223 = 34, wrapping past 254 back to the
    // low end of the range.
    const int net = FirstClaimNet + (start + i) % count;
    if (net == avoid) continue;
    const int fd = TryClaimNet(net);
    if (fd >= 0) return {net, fd};
  }
  throw std::runtime_error("every network 127." + std::to_string(FirstClaimNet) + " - 127." +
                           std::to_string(LastClaimNet) + " is held by another process");
}

}  // namespace wuxtest
