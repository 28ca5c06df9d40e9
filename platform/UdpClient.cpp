// The parts of the UDP client that are the same on every system; the
// sockets themselves are in posix/ and win32/.
#include "platform/UdpClient.h"

#include <cstdint>
#include <cstdlib>

#include "platform/UdpSockets.h"

namespace platform {

// Checks the port before anything else, starts sockets before any socket call, and maps an empty
// host to any address. Dotted text is parsed without a lookup; only other text goes to
// getaddrinfo.
sockaddr_in Resolve(const std::string& host, int port) {
  if (port < 0 || port > 65535) throw UdpError("invalid port " + std::to_string(port));
  StartSockets();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (host.empty()) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    return addr;
  }
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1) return addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw UdpError("cannot resolve host " + host);
  }
  // The hints ask for IPv4 only, so the first result is a sockaddr_in; only that first address is
  // used.
  addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return addr;
}

UdpClient::UdpClient() = default;

std::string UdpClient::DefaultBroadcastAddress() {
  const char* env = std::getenv("WUX_BROADCAST_ADDR");
  // A set but empty variable counts as unset.
  return env != nullptr && env[0] != '\0' ? env : "255.255.255.255";
}

UdpClient::~UdpClient() { Disconnect(); }

void UdpClient::SetActive(bool active) {
  if (active) {
    EnsureActive();
  } else {
    Disconnect();
  }
}

void UdpClient::SendBuffer(const uint8_t* data, size_t len) { SendBuffer(Host, Port, data, len); }

void UdpClient::Broadcast(const uint8_t* data, size_t len, int port, const std::string& ip) {
  std::string to = ip;
  // The destination is the ip argument, else BroadcastAddress, else the default.
  if (to.empty()) to = BroadcastAddress.empty() ? DefaultBroadcastAddress() : BroadcastAddress;
  // Broadcasting is switched on only for this send. BroadcastEnabled is restored afterwards, and
  // the socket option is reset when the flag was off.
  const bool wasEnabled = BroadcastEnabled;
  BroadcastEnabled = true;
  try {
    EnsureActive();
    SetBroadcastOption();
    SendBuffer(to, port, data, len);
  } catch (...) {
    BroadcastEnabled = wasEnabled;
    // The option is reset only when a socket exists; if EnsureActive threw, there is none.
    if (socket_ != NoSocket && !wasEnabled) SetBroadcastOption();
    throw;
  }
  BroadcastEnabled = wasEnabled;
  if (!wasEnabled) SetBroadcastOption();
}

}  // namespace platform
