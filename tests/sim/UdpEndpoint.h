#pragma once
// The device end of the Ethernet link: a UDP socket bound to 127.x.y.z:port,
// optionally a second one on 127.255.255.255:port (SO_REUSEADDR) to hear the
// network scan's broadcasts. Replies always leave from the unicast socket.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wuxsim {

class UdpEndpoint {
 public:
  UdpEndpoint(const std::string& address, uint16_t port, bool hearBroadcast);
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  int UnicastFd() const { return unicast_; }
  int BroadcastFd() const { return broadcast_; }
  uint16_t Port() const { return port_; }
  const std::string& Address() const { return address_; }
  // One datagram from fd; false when none is waiting.
  static bool Receive(int fd, std::vector<uint8_t>& datagram, sockaddr_in& peer);
  void Send(const std::vector<uint8_t>& bytes, const sockaddr_in& peer);
  // Sends one datagram from another sender: a socket of its own bound to
  // address (127.0.0.0/8, any port), closed again at once.
  static void SendFrom(const std::string& address, const std::vector<uint8_t>& bytes, const sockaddr_in& peer);

 private:
  std::string address_;
  uint16_t port_;
  int unicast_ = -1;
  int broadcast_ = -1;
};

}  // namespace wuxsim
