#include "platform/UdpClient.h"

namespace platform {

UdpClient::UdpClient() : BroadcastAddress("255.255.255.255") {}
UdpClient::~UdpClient() = default;
void UdpClient::SetActive(bool) {}
void UdpClient::Disconnect() {}
void UdpClient::SendBuffer(const uint8_t*, size_t) { throw UdpError("not available"); }
void UdpClient::SendBuffer(const std::string&, int, const uint8_t*, size_t) { throw UdpError("not available"); }
void UdpClient::Broadcast(const uint8_t*, size_t, int, const std::string&) { throw UdpError("not available"); }
size_t UdpClient::ReceiveBuffer(uint8_t*, size_t, std::string&, int&, int) { return 0; }
void UdpClient::EnsureActive() {}
void UdpClient::SetBroadcastOption() {}

}  // namespace platform
