#include "platform/ThreadMessages.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace platform {

namespace {

// What travels in one datagram.
struct WireMessage {
  uint32_t message;
  uint32_t time;
  uint64_t wParam;
  int64_t lParam;
};

// The calling thread's queue socket, -1 while it has none. A plain int: a
// thread-local object with a destructor would keep a library from unloading.
thread_local int QueueSocket = -1;

// The abstract socket address of a thread's queue; returns its length.
socklen_t QueueAddress(uint64_t threadId, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, nothing in the file system.
  const int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1,
                              "wux-thread-messages/%ld/%llx", static_cast<long>(getpid()),
                              static_cast<unsigned long long>(threadId));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
}

// Makes the calling thread's queue when it has none; false when that fails
// (for instance when another library of the process already made it).
bool EnsureQueue() {
  if (QueueSocket >= 0) return true;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  const socklen_t len = QueueAddress(GetCurrentThreadId(), addr);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    close(fd);
    return false;
  }
  QueueSocket = fd;
  return true;
}

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

uint32_t RegisterWindowMessageW(const std::wstring& name) {
  if (name.empty()) return 0;
  EnsureQueue();
  // FNV-1a over the characters, folded into the registered-message range.
  uint32_t hash = 2166136261u;
  for (wchar_t c : name) {
    const uint32_t v = static_cast<uint32_t>(FoldAscii(c));
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (v >> shift) & 0xFFu;
      hash *= 16777619u;
    }
  }
  constexpr uint32_t span = LastRegisteredMessage - FirstRegisteredMessage + 1;
  return FirstRegisteredMessage + hash % span;
}

bool PostThreadMessageW(TThreadId threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  const socklen_t len = QueueAddress(threadId, addr);
  const WireMessage wire{message, GetTickCount(), static_cast<uint64_t>(wParam),
                         static_cast<int64_t>(lParam)};
  ssize_t sent;
  do {
    sent = sendto(fd, &wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&addr), len);
  } while (sent < 0 && errno == EINTR);
  close(fd);
  return sent == static_cast<ssize_t>(sizeof wire);
}

bool PeekMessageW(MSG& msg, uint32_t removeMsg) {
  if (!EnsureQueue()) return false;
  const int flags = MSG_DONTWAIT | ((removeMsg & PM_REMOVE) != 0 ? 0 : MSG_PEEK);
  for (;;) {
    WireMessage wire{};
    const ssize_t got = recv(QueueSocket, &wire, sizeof wire, flags);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof wire)) return false;
    msg.hwnd = nullptr;
    msg.message = wire.message;
    msg.wParam = static_cast<uintptr_t>(wire.wParam);
    msg.lParam = static_cast<intptr_t>(wire.lParam);
    msg.time = wire.time;
    return true;
  }
}

intptr_t DispatchMessageW(const MSG& /*msg*/) { return 0; }

void ReleaseThreadMessageQueue() {
  if (QueueSocket < 0) return;
  close(QueueSocket);
  QueueSocket = -1;
}

}  // namespace platform
