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

}  // namespace platform
