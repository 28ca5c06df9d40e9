#include "tests/support/OwnAddress.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>

namespace wuxtest {

namespace {

// Networks 127.32 - 127.254: 127.0 holds 127.0.0.1, 127.255 the broadcast
// address, and the low ones are left to tools and older checkouts that use
// fixed addresses.
constexpr int FirstNet = 32;
constexpr int LastNet = 254;

// Binds the abstract socket that claims 127.<net>; -1 when another process
// holds it.
int TryClaim(int net) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, nothing in the file system.
  const std::string name = "wuxtest-net/127." + std::to_string(net);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return fd;
  const int err = errno;
  close(fd);
  if (err != EADDRINUSE) {
    throw std::runtime_error("cannot claim 127." + std::to_string(net) + ": " + std::strerror(err));
  }
  return -1;
}

// The network claimed for one test (or for the process outside tests).
struct Claim {
  const ::testing::TestInfo* owner = nullptr;
  int net = -1;
  int fd = -1;
  // (net, firstBlock) of OwnUdpAddress -> k.
  std::map<std::pair<std::string, int>, int> groups;
};

std::mutex ClaimMutex;

// A function's own object, so that addresses can be asked for while the
// program's objects are being made.
Claim& Current() {
  static Claim claim;
  return claim;
}

// Claims a free network other than `avoid`, starting at a random one so that
// processes starting together rarely try the same ones.
std::pair<int, int> ClaimFreeNet(int avoid) {
  constexpr int count = LastNet - FirstNet + 1;
  std::random_device seed;
  const int start = static_cast<int>((seed() ^ static_cast<unsigned>(getpid())) % count);
  for (int i = 0; i < count; ++i) {
    const int net = FirstNet + (start + i) % count;
    if (net == avoid) continue;
    const int fd = TryClaim(net);
    if (fd >= 0) return {net, fd};
  }
  throw std::runtime_error("every network 127.32 - 127.254 is held by another process");
}

// The claim of the running test. A test that is not the claim's owner gets a
// new network before the old one is given up, so that nothing the test
// before it left behind can reach it. Call with ClaimMutex held.
Claim& CurrentClaim() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  Claim& claim = Current();
  if (claim.fd < 0 || claim.owner != test) {
    const auto [net, fd] = ClaimFreeNet(claim.net);
    if (claim.fd >= 0) close(claim.fd);
    claim = Claim{test, net, fd, {}};
  }
  return claim;
}

}  // namespace

int OwnNetNumber() {
  std::lock_guard<std::mutex> lock(ClaimMutex);
  return CurrentClaim().net;
}

std::string OwnAddress(const std::string& rest) { return "127." + std::to_string(OwnNetNumber()) + "." + rest; }

std::string OwnUdpAddress(const std::string& net, int firstBlock) {
  if (firstBlock < 0 || firstBlock > 255) {
    throw std::invalid_argument("OwnUdpAddress: block " + std::to_string(firstBlock) + " is not 0 - 255");
  }
  std::lock_guard<std::mutex> lock(ClaimMutex);
  Claim& claim = CurrentClaim();
  const auto [entry, added] = claim.groups.try_emplace({net, firstBlock}, 0);
  if (added) {
    entry->second = static_cast<int>(std::count_if(claim.groups.begin(), claim.groups.end(),
                                                   [&](const auto& g) { return g.first.second == firstBlock; }));
  }
  const int k = entry->second;
  if (k > 254) throw std::runtime_error("OwnUdpAddress: more than 254 nets in block " + std::to_string(firstBlock));
  return "127." + std::to_string(claim.net) + "." + std::to_string(firstBlock) + "." + std::to_string(k);
}

}  // namespace wuxtest
