#pragma once
// The listening side of wux_simserver: a TCP socket on 127.0.0.0/8 and one
// thread per connection, each with a Session of its own (ControlProtocol.h).
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace wuxsim {

class SimServer {
 public:
  // Listens on address (127.0.0.0/8) at a port the system picks; comDir as
  // for Session. Throws std::runtime_error when it cannot listen.
  SimServer(const std::string& address, std::string comDir);
  // Stops.
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // "ADDRESS:PORT", the value of WUX_SIMSERVER.
  const std::string& Endpoint() const { return endpoint_; }
  // Ends every connection (their motors are removed) and stops listening.
  void Stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Accept();
  void Serve(Connection& connection);

  std::string comDir_;
  std::string endpoint_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<Connection> connections_;
  std::thread acceptor_;
};

}  // namespace wuxsim
