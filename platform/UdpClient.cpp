// The parts of the UDP client that are the same on every system; the
// sockets themselves are in posix/ and win32/.
#include "platform/UdpClient.h"

#include <cstdlib>

namespace platform {

UdpClient::UdpClient() = default;

std::string UdpClient::DefaultBroadcastAddress() {
  const char* env = std::getenv("WUX_BROADCAST_ADDR");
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
  if (to.empty()) to = BroadcastAddress.empty() ? DefaultBroadcastAddress() : BroadcastAddress;
  const bool wasEnabled = BroadcastEnabled;
  BroadcastEnabled = true;
  try {
    EnsureActive();
    SetBroadcastOption();
    SendBuffer(to, port, data, len);
  } catch (...) {
    BroadcastEnabled = wasEnabled;
    if (socket_ != NoSocket && !wasEnabled) SetBroadcastOption();
    throw;
  }
  BroadcastEnabled = wasEnabled;
  if (!wasEnabled) SetBroadcastOption();
}

}  // namespace platform
