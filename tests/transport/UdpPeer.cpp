/*
 * Wraps one IPv4 datagram socket for tests. The constructor binds it and learns the real port,
 * Receive waits for one datagram and records its sender, and SendTo sends a whole vector as one
 * datagram. The socket is closed in the destructor.
 */
#include "tests/transport/UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// With port 0 the kernel picks a free port, so getsockname is read back to make Port() report the
// real one.
UdpPeer::UdpPeer(const std::string& ip, int port, bool reuseAddr) : ip_(ip) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  const int on = 1;
  if (reuseAddr) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  // The destructor never runs when a constructor throws, so the descriptor is closed here.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    throw std::runtime_error("bind " + ip + ":" + std::to_string(port));
  }
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() { close(fd_); }

bool UdpPeer::Receive(Datagram& d, int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout and a poll error both return false with d untouched.
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  uint8_t buf[65536];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return false;
  d.bytes.assign(buf, buf + n);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  d.fromIp = text;
  d.fromPort = ntohs(from.sin_port);
  return true;
}

void UdpPeer::SendTo(const std::string& ip, int port, const std::vector<uint8_t>& bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  // A partial send counts as a failure.
  if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
      static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("sendto");
  }
}
