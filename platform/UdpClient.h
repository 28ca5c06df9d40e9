#pragma once
// A UDP client as the transport uses one: aimed at one host and port, bound
// to a local address, sending and receiving single datagrams, and sending
// broadcasts. Its socket opens on demand (Active) and closes with Disconnect;
// the next send or receive opens it again. Failures of the socket throw
// platform::UdpError. On Windows it is a Winsock 2 socket (Winsock is
// started once per process, when the first socket is made).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class UdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UdpClient {
 public:
  UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;
  ~UdpClient();

  // Where datagrams go: an IPv4 address as text or a host name.
  std::string Host;
  int Port = 0;
  // Local address and port the socket binds to; empty / 0: any.
  std::string BoundIP;
  int BoundPort = 0;
  // Lets the socket send broadcasts; applied when the socket opens and at
  // once when it is already open.
  bool BroadcastEnabled = false;
  // Destination of Broadcast with an empty address; when empty itself,
  // DefaultBroadcastAddress() at the time of sending.
  std::string BroadcastAddress;
  // The environment variable WUX_BROADCAST_ADDR when set, else 255.255.255.255.
  static std::string DefaultBroadcastAddress();

  bool GetActive() const { return socket_ != NoSocket; }
  // true: opens and binds the socket (if not open); false: closes it.
  void SetActive(bool active);
  void Disconnect();

  // Sends one datagram to Host:Port.
  void SendBuffer(const uint8_t* data, size_t len);
  void SendBuffer(const std::string& host, int port, const uint8_t* data, size_t len);
  // Sends one datagram to ip (BroadcastAddress when empty) and port.
  void Broadcast(const uint8_t* data, size_t len, int port, const std::string& ip = std::string());

  // Waits up to timeoutMs for one datagram; copies at most len bytes of it
  // and returns its full length (0 when none came). The sender's address and
  // port are returned as text and number.
  size_t ReceiveBuffer(uint8_t* buffer, size_t len, std::string& peerIp, int& peerPort, int timeoutMs);
  // Reads, without waiting, every datagram the socket holds and drops them;
  // the number dropped. Nothing to do while the socket is closed.
  int DiscardPending();

  // The system's socket as a number (a descriptor on Linux, a SOCKET on
  // Windows); NoSocket while inactive.
  intptr_t Handle() const { return socket_; }
  static constexpr intptr_t NoSocket = -1;

 private:
  void EnsureActive();
  void SetBroadcastOption();
  intptr_t socket_ = NoSocket;
};

}  // namespace platform
