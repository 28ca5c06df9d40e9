// The UDP client over Winsock 2.
#include "platform/UdpClient.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "platform/UdpSockets.h"
#include "platform/win32/Shared.h"

namespace platform {

namespace {

// WSAIoctl code that turns the reports of ICMP "port unreachable" on a UDP
// socket on or off (mstcpip.h of the Windows SDK).
constexpr DWORD UdpConnectionReset = _WSAIOW(IOC_VENDOR, 12);

// The largest datagram UDP carries over IPv4.
constexpr size_t LargestDatagram = 65536;

SOCKET Socket(intptr_t s) { return static_cast<SOCKET>(s); }

[[noreturn]] void Fail(const std::string& what, int err) {
  throw UdpError(what + ": " + SystemMessage(static_cast<DWORD>(err), false));
}

// Waits up to ms milliseconds for a datagram: 1 one is there, 0 none came,
// SOCKET_ERROR on a failure.
int WaitReadable(SOCKET s, long long ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{};
  wait.tv_sec = static_cast<long>(ms / 1000);
  wait.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return ::select(0, &readable, nullptr, nullptr, &wait);
}

}  // namespace

// Winsock is started once per process, when the library first needs it,
// and left running until the process ends.
void StartSockets() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) Fail("WSAStartup", started);
}

void UdpClient::Disconnect() {
  if (socket_ != NoSocket) {
    ::closesocket(Socket(socket_));
    socket_ = NoSocket;
  }
}

void UdpClient::EnsureActive() {
  if (socket_ != NoSocket) return;
  const sockaddr_in local = Resolve(BoundIP, BoundPort);
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) Fail("socket", ::WSAGetLastError());
  // Not handed down to child processes, as on Linux (close-on-exec).
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    Fail("cannot bind " + (BoundIP.empty() ? std::string("0.0.0.0") : BoundIP), err);
  }
  // An unreachable port that an earlier datagram went to must not fail the
  // next receive, as it never does on Linux: no reports of ICMP errors.
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(s, UdpConnectionReset, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  socket_ = static_cast<intptr_t>(s);
  SetBroadcastOption();
}

void UdpClient::SetBroadcastOption() {
  if (socket_ == NoSocket) return;
  const BOOL on = BroadcastEnabled ? TRUE : FALSE;
  if (::setsockopt(Socket(socket_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) ==
      SOCKET_ERROR) {
    Fail("SO_BROADCAST", ::WSAGetLastError());
  }
}

void UdpClient::SendBuffer(const std::string& host, int port, const uint8_t* data, size_t len) {
  if (host.empty()) throw UdpError("no host to send to");
  const sockaddr_in to = Resolve(host, port);
  EnsureActive();
  const int n = ::sendto(Socket(socket_), reinterpret_cast<const char*>(data), static_cast<int>(len), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n == SOCKET_ERROR) Fail("sendto " + host, ::WSAGetLastError());
  if (static_cast<size_t>(n) != len) throw UdpError("datagram cut short");
}

size_t UdpClient::ReceiveBuffer(uint8_t* buffer, size_t len, std::string& peerIp, int& peerPort, int timeoutMs) {
  peerIp.clear();
  peerPort = 0;
  EnsureActive();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // Winsock tells a datagram's full length only when the whole of it fits:
  // it lands here first, and the caller gets its first len bytes.
  const std::unique_ptr<char[]> datagram(new char[LargestDatagram]);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ready = WaitReadable(Socket(socket_), left > 0 ? left : 0);
    if (ready == SOCKET_ERROR) Fail("select", ::WSAGetLastError());
    if (ready == 0) return 0;
    sockaddr_in from{};
    int fromLen = sizeof from;
    const int n = ::recvfrom(Socket(socket_), datagram.get(), static_cast<int>(LargestDatagram), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n == SOCKET_ERROR) {
      const int err = ::WSAGetLastError();
      if (err == WSAECONNRESET || err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
      Fail("recvfrom", err);
    }
    const size_t size = static_cast<size_t>(n);
    std::memcpy(buffer, datagram.get(), size < len ? size : len);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) != nullptr) peerIp = text;
    peerPort = ntohs(from.sin_port);
    return size;
  }
}

int UdpClient::DiscardPending() {
  if (socket_ == NoSocket) return 0;
  // Bounded, so that a sender that never stops cannot hold the caller here.
  constexpr int MaxDiscarded = 4096;
  int dropped = 0;
  char scrap[1];
  for (int look = 0; look < MaxDiscarded && dropped < MaxDiscarded; ++look) {
    if (WaitReadable(Socket(socket_), 0) != 1) break;
    // A datagram longer than the scrap is taken whole and reported as too
    // long: it is gone all the same.
    const int n = ::recv(Socket(socket_), scrap, sizeof scrap, 0);
    if (n != SOCKET_ERROR || ::WSAGetLastError() == WSAEMSGSIZE) ++dropped;
  }
  return dropped;
}

}  // namespace platform
