#pragma once
// A connection to wux_simserver (tests/simserver/ControlProtocol.h): one
// request line out, its reply back. Built for Windows (Winsock) and for
// Linux, where the server's own tests use it.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace wuxwin {

// The server refused a request: what() is its text after "error ".
struct ServerRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "ADDRESS:PORT" of the environment variable WUX_SIMSERVER, which the runner
// (tests/win32/run-under-wine) sets. Throws when it is not set.
std::string ServerEndpoint();

class ControlConnection {
 public:
  // Connects to "ADDRESS:PORT". Throws std::runtime_error when it cannot.
  explicit ControlConnection(const std::string& endpoint);
  ~ControlConnection();
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;

  // Sends the request and returns the words after "ok". Throws
  // ServerRefused for an "error" reply, std::runtime_error when the
  // connection fails or the reply is no reply of the protocol.
  std::vector<std::string> Call(const std::string& request);
  // The same for a list request ("ok COUNT" and COUNT lines): the lines.
  std::vector<std::string> CallList(const std::string& request);

 private:
  std::string ReadLine();

  uintptr_t socket_;
  std::string buffer_;
};

}  // namespace wuxwin
