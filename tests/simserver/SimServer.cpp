/*
 * Runs a TCP server on a loopback address with one thread per connection. The constructor binds
 * and listens, then starts the acceptor thread in Accept. Accept keeps each new Connection in
 * connections_ under mutex_ and gives it a thread running Serve. Serve feeds newline-ended lines
 * to its own Session, sends back each reply and marks the connection done. Done connections are
 * joined only when the next one is accepted, or in Stop. std::list keeps each Connection at a
 * fixed address while the list grows or shrinks, because its thread holds a reference to it.
 */
#include "tests/simserver/SimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/simserver/ControlProtocol.h"
#include "tests/simserver/Session.h"

namespace wuxsim {

namespace {

// A request line longer than this ends the connection (a blob of 1 MiB fits).
constexpr size_t MaxLine = 4u << 20;

// send may write only part of the text, so this loops. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE. EINTR is retried, and 0 or any other error gives false.
bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SimServer::SimServer(const std::string& address, std::string comDir) : comDir_(std::move(comDir)) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (!control::IsLoopbackAddress(address) || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("the server listens on 127.0.0.0/8 only, not " + address);
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // sa's port is 0 from zero-initialisation, so the system picks one, and getsockname writes the
  // chosen port back into sa.
  socklen_t len = sizeof sa;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    // errno is saved before close, which may change it.
    const std::string why = std::strerror(errno);
    close(listenFd_);
    throw std::runtime_error("cannot listen on " + address + ": " + why);
  }
  endpoint_ = address + ":" + std::to_string(ntohs(sa.sin_port));
  acceptor_ = std::thread([this] { Accept(); });
}

SimServer::~SimServer() { Stop(); }

void SimServer::Stop() {
  // The exchange lets only the first call go on, so the destructor does nothing after an explicit
  // Stop.
  if (stopping_.exchange(true)) return;
  // Wakes the acceptor; accept then fails and it ends.
  shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  close(listenFd_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) shutdown(c.fd, SHUT_RDWR);
  for (auto& c : connections_) {
    c.thread.join();
    close(c.fd);
  }
  connections_.clear();
}

void SimServer::Accept() {
  while (!stopping_) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int one = 1;
    // Short replies are sent at once rather than held back to join later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    // Connections that have ended give their threads back.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done) {
        it->thread.join();
        close(it->fd);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // A connection that arrives while Stop is starting is closed instead of being added.
    if (stopping_) {
      close(fd);
      return;
    }
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, &c] { Serve(c); });
  }
}

void SimServer::Serve(Connection& connection) {
  Session session(comDir_);
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const auto end = buffer.find('\n');
    if (end == std::string::npos) {
      // The buffer can grow to MaxLine plus one chunk before this check ends the connection.
      if (buffer.size() > MaxLine) break;
      const ssize_t n = recv(connection.fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    // A line ending in CRLF is accepted like one ending in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!SendAll(connection.fd, session.Handle(line))) break;
  }
  // The Session and its devices are destroyed only when Serve returns, and a join waits for that.
  connection.done = true;
}

}  // namespace wuxsim
