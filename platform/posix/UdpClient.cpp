/*
 * Runs UdpClient over one IPv4 datagram socket. EnsureActive opens the socket lazily on the first
 * send or receive and binds it to BoundIP and BoundPort through Resolve. Disconnect closes the
 * socket, so the next call binds afresh, and SetBroadcastOption then reapplies BroadcastEnabled.
 * Every failure throws UdpError with the strerror text added. StartSockets has nothing to set up
 * here.
 */
#include "platform/UdpClient.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/UdpSockets.h"

namespace platform {

namespace {

// The descriptor a socket number holds.
int Fd(intptr_t s) { return static_cast<int>(s); }

[[noreturn]] void Fail(const std::string& what, int err) {
  throw UdpError(what + ": " + std::strerror(err));
}

}  // namespace

void StartSockets() {}

void UdpClient::Disconnect() {
  if (socket_ != NoSocket) {
    ::close(Fd(socket_));
    socket_ = NoSocket;
  }
}

void UdpClient::EnsureActive() {
  if (socket_ != NoSocket) return;
  // Resolving first lets a bad address throw before any descriptor exists.
  const sockaddr_in local = Resolve(BoundIP, BoundPort);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket", errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    const int err = errno;
    ::close(fd);
    Fail("cannot bind " + (BoundIP.empty() ? std::string("0.0.0.0") : BoundIP), err);
  }
  socket_ = fd;
  // This runs for each new socket, so a broadcast setting made while disconnected takes effect
  // here.
  SetBroadcastOption();
}

void UdpClient::SetBroadcastOption() {
  if (socket_ == NoSocket) return;
  const int on = BroadcastEnabled ? 1 : 0;
  if (::setsockopt(Fd(socket_), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) Fail("SO_BROADCAST", errno);
}

void UdpClient::SendBuffer(const std::string& host, int port, const uint8_t* data, size_t len) {
  if (host.empty()) throw UdpError("no host to send to");
  const sockaddr_in to = Resolve(host, port);
  EnsureActive();
  const ssize_t n = ::sendto(Fd(socket_), data, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n < 0) Fail("sendto " + host, errno);
  // A partial send throws instead of returning a count.
  if (static_cast<size_t>(n) != len) throw UdpError("datagram cut short");
}

size_t UdpClient::ReceiveBuffer(uint8_t* buffer, size_t len, std::string& peerIp, int& peerPort, int timeoutMs) {
  peerIp.clear();
  peerPort = 0;
  EnsureActive();
  using Clock = std::chrono::steady_clock;
  // A negative timeout counts as 0, which gives one poll that does not wait. The deadline is fixed
  // once, so EINTR retries only use the time that is left.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{Fd(socket_), POLLIN, 0};
    const int ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll", errno);
    }
    // On a time-out the result is 0 with an empty peerIp and port 0; an empty datagram also gives
    // 0, but with the peer filled in.
    if (ready == 0) return 0;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // MSG_TRUNC: the result is the datagram's full length even where the
    // buffer took only its first len bytes.
    const ssize_t n = ::recvfrom(Fd(socket_), buffer, len, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      Fail("recvfrom", errno);
    }
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) != nullptr) peerIp = text;
    peerPort = ntohs(from.sin_port);
    // This can exceed len: a 1500-byte datagram read into a 512-byte buffer returns 1500, with 512
    // bytes stored.
    return static_cast<size_t>(n);
  }
}

// Returns how many datagrams were dropped, or 0 when no socket is open.
int UdpClient::DiscardPending() {
  if (socket_ == NoSocket) return 0;
  // Bounded, so that a sender that never stops cannot hold the caller here.
  constexpr int MaxDiscarded = 4096;
  int dropped = 0;
  uint8_t scrap[1];
  while (dropped < MaxDiscarded) {
    // Each call takes a whole datagram off the queue, so one byte of room is enough.
    const ssize_t n = ::recv(Fd(socket_), scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing left
    }
    ++dropped;
  }
  return dropped;
}

}  // namespace platform
