#include "tests/support/OwnAddress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/NetClaimSocket.h"

namespace wuxtest {

namespace {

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
