#include "tests/sim/UdpEndpoint.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wuxsim {

namespace {

int BoundSocket(const std::string& address, uint16_t port, bool reuse) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      (ntohl(sa.sin_addr.s_addr) >> 24) != 127) {
    throw std::runtime_error("simulator address must be on 127.0.0.0/8: " + address);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // errno is read before close, because close may change it.
    const std::string why = std::strerror(errno);
    close(fd);
    throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " + why);
  }
  return fd;
}

}  // namespace

UdpEndpoint::UdpEndpoint(const std::string& address, uint16_t port, bool hearBroadcast)
    : address_(address), port_(port) {
  unicast_ = BoundSocket(address, port, false);
  if (hearBroadcast) {
    try {
      broadcast_ = BoundSocket("127.255.255.255", port, true);
    } catch (...) {
      // The destructor does not run when a constructor throws, so the unicast socket must be
      // closed here.
      close(unicast_);
      throw;
    }
  }
}

UdpEndpoint::~UdpEndpoint() {
  if (unicast_ >= 0) close(unicast_);
  if (broadcast_ >= 0) close(broadcast_);
}

bool UdpEndpoint::Receive(int fd, std::vector<uint8_t>& datagram, sockaddr_in& peer) {
  // A 65536-byte buffer holds any UDP payload. The call also returns false when no datagram is
  // waiting, because the socket is non-blocking.
  uint8_t buf[65536];
  socklen_t len = sizeof peer;
  const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
  if (n < 0) return false;
  datagram.assign(buf, buf + n);
  return true;
}

void UdpEndpoint::Send(const std::vector<uint8_t>& bytes, const sockaddr_in& peer) {
  // Replies leave from the unicast socket, so their source is the device's own address even when
  // the request was a broadcast.
  sendto(unicast_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
         sizeof peer);
}

void UdpEndpoint::SendFrom(const std::string& address, const std::vector<uint8_t>& bytes,
                           const sockaddr_in& peer) {
  // Port 0 lets the system pick a free port. A bad address or a failed bind throws here.
  const int fd = BoundSocket(address, 0, false);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  close(fd);
}

}  // namespace wuxsim
