#pragma once
// A device end of a UDP link for tests: a socket bound to ip:port that takes
// and sends single datagrams.
#include <cstdint>
#include <string>
#include <vector>

struct Datagram {
  std::vector<uint8_t> bytes;
  std::string fromIp;
  int fromPort = 0;
};

class UdpPeer {
 public:
  // Binds ip:port (port 0: any free port); reuseAddr lets several sockets share it.
  UdpPeer(const std::string& ip, int port, bool reuseAddr = false);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  const std::string& Ip() const { return ip_; }
  int Port() const { return port_; }

  // One datagram within timeoutMs; false when none came.
  bool Receive(Datagram& d, int timeoutMs = 2000);
  void SendTo(const std::string& ip, int port, const std::vector<uint8_t>& bytes);
  void ReplyTo(const Datagram& d, const std::vector<uint8_t>& bytes) { SendTo(d.fromIp, d.fromPort, bytes); }

 private:
  int fd_ = -1;
  std::string ip_;
  int port_ = 0;
};
