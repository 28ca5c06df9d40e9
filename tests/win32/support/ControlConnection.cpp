/*
 * Talks to the simulator server over one TCP connection in a line-based request and reply
 * protocol, on Winsock or POSIX sockets behind a few small wrappers. ServerEndpoint reads
 * ADDRESS:PORT from the environment; the constructor parses it, connects, turns off Nagle's delay
 * and sets a receive time-out of ReplyLimitMs. Call sends one line and reads one reply line,
 * throwing ServerRefused for an "error " reply and returning the words after "ok". CallList then
 * reads as many more lines as that reply's single number says. ReadLine keeps bytes past the first
 * newline in buffer_, so replies are consumed strictly in order.
 */
#include "tests/win32/support/ControlConnection.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "tests/simserver/ControlProtocol.h"

namespace wuxwin {

namespace {

// The longest a reply may take: wait-requests waits up to its own time-out
// (MaxWaitMs at most), and a COM number may be waited for.
constexpr int ReplyLimitMs = wuxsim::control::MaxWaitMs + 30000;

#ifdef _WIN32
using Handle = SOCKET;
const Handle NoSocket = INVALID_SOCKET;
void CloseSocket(Handle s) { closesocket(s); }
int LastError() { return WSAGetLastError(); }
// Winsock is started once per process and left running.
void StartSockets() {
  // The lambda runs once, on the first call; a failed start is remembered, and every later call
  // throws.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}
#else
using Handle = int;
const Handle NoSocket = -1;
void CloseSocket(Handle s) { close(s); }
int LastError() { return errno; }
void StartSockets() {}
#endif

#ifdef MSG_NOSIGNAL
constexpr int SendFlags = MSG_NOSIGNAL;  // a closed connection is an error, not a signal
#else
constexpr int SendFlags = 0;
#endif

// Converts the stored uintptr_t back to the platform's socket type.
Handle Socket(uintptr_t s) { return static_cast<Handle>(s); }

}  // namespace

std::string ServerEndpoint() {
  const char* value = std::getenv(wuxsim::control::ServerVariable);
  // An empty value is treated the same as an unset one.
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(wuxsim::control::ServerVariable) +
                             " is not set: run the test program through tests/win32/run-under-wine (ctest does)");
  }
  return value;
}

ControlConnection::ControlConnection(const std::string& endpoint) {
  StartSockets();
  const auto colon = endpoint.rfind(':');
  int64_t port = 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // Every failing check gives the same message: no colon, a port that is not a number or lies
  // outside 1..65535, or an address inet_pton cannot read as IPv4.
  if (colon == std::string::npos || !wuxsim::control::ParseNumber(endpoint.substr(colon + 1), port) || port < 1 ||
      port > 65535 || inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("not ADDRESS:PORT: \"" + endpoint + "\"");
  }
  sa.sin_port = htons(static_cast<uint16_t>(port));
  const Handle s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == NoSocket) throw std::runtime_error("socket failed: " + std::to_string(LastError()));
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int error = LastError();
    // Closed here because a throwing constructor leaves no object whose destructor would close it.
    CloseSocket(s);
    throw std::runtime_error("cannot connect to the simulator server at " + endpoint + ": error " +
                             std::to_string(error));
  }
  const int one = 1;
  // Each request is one small line, so Nagle's delay would only hold it back; the result is not
  // checked.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
#ifdef _WIN32
  const DWORD limit = ReplyLimitMs;
#else
  // POSIX takes a timeval and keeps only the whole seconds here; Windows takes milliseconds as a
  // DWORD.
  const timeval limit{ReplyLimitMs / 1000, 0};
#endif
  // A recv waiting longer than this fails, which ReadLine reports as no reply.
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  socket_ = static_cast<uintptr_t>(s);
}

ControlConnection::~ControlConnection() { CloseSocket(Socket(socket_)); }

std::string ControlConnection::ReadLine() {
  for (;;) {
    // A line already buffered from an earlier recv is returned without touching the socket.
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    const int n = static_cast<int>(recv(Socket(socket_), chunk, sizeof chunk, 0));
    // Zero means the server closed the connection; a negative value is an error, including the
    // receive time-out.
    if (n <= 0) {
      throw std::runtime_error(n == 0 ? "the simulator server closed the connection"
                                      : "no reply from the simulator server: error " + std::to_string(LastError()));
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::vector<std::string> ControlConnection::Call(const std::string& request) {
  const std::string line = request + "\n";
  size_t done = 0;
  while (done < line.size()) {
    // send may take only part of the line, so the loop resends the rest until every byte is out.
    const int n = static_cast<int>(send(Socket(socket_), line.data() + done, static_cast<int>(line.size() - done), SendFlags));
    if (n <= 0) throw std::runtime_error("cannot send to the simulator server: error " + std::to_string(LastError()));
    done += static_cast<size_t>(n);
  }
  const std::string reply = ReadLine();
  // rfind at position 0 tests only for the prefix: "error busy" throws ServerRefused with "busy
  // (request: ...)".
  if (reply.rfind("error ", 0) == 0) throw ServerRefused(reply.substr(6) + " (request: " + request + ")");
  std::vector<std::string> words = wuxsim::control::Words(reply);
  // Any reply other than an "error " one must begin with the word "ok", which is then dropped.
  if (words.empty() || words[0] != "ok") throw std::runtime_error("not a reply of the protocol: \"" + reply + "\"");
  words.erase(words.begin());
  return words;
}

std::vector<std::string> ControlConnection::CallList(const std::string& request) {
  const std::vector<std::string> words = Call(request);
  int64_t count = 0;
  // The reply must be exactly one non-negative number: "ok 3" makes CallList read three more
  // lines.
  if (words.size() != 1 || !wuxsim::control::ParseNumber(words[0], count) || count < 0) {
    throw std::runtime_error("not a list reply to \"" + request + "\"");
  }
  std::vector<std::string> lines;
  for (int64_t i = 0; i < count; ++i) lines.push_back(ReadLine());
  return lines;
}

}  // namespace wuxwin
