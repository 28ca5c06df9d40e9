/*
 * Opens one UDP socket, optionally bound to a local address, and connects it to the device so
 * RoundTrip can send and receive without addresses.
 */
#include "tests/support/RawUdpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace wuxtest {

namespace {

sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

}  // namespace

RawUdpClient::RawUdpClient(const std::string& deviceIp, int port, const std::string& localIp) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (!localIp.empty()) {
    const sockaddr_in local = Address(localIp, 0);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return;
  }
  const sockaddr_in peer = Address(deviceIp, port);
  // Ok() stays false if the socket or the bind failed before this point.
  ok_ = connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

RawUdpClient::~RawUdpClient() {
  if (fd_ >= 0) close(fd_);
}

ssize_t RawUdpClient::RoundTrip(const void* request, size_t size, int timeoutMs) {
  if (send(fd_, request, size, 0) < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  // Zero is a time-out and a negative value is a poll error; both give -1.
  if (poll(&p, 1, timeoutMs) <= 0) return -1;
  uint8_t reply[512];
  // Only the length counts, and a longer datagram is cut to 512 bytes.
  return recv(fd_, reply, sizeof reply, 0);
}

}  // namespace wuxtest
