/*
 * Keeps the network number and claim socket from wuxtest::ClaimFreeNet, closing the socket when
 * destroyed.
 */
#include "tests/simserver/NetClaim.h"

#include <unistd.h>

#include "tests/support/NetClaimSocket.h"

namespace wuxsim {

NetClaim::NetClaim() {
  const auto [net, fd] = wuxtest::ClaimFreeNet();
  net_ = net;
  fd_ = fd;
}

NetClaim::~NetClaim() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace wuxsim
