#pragma once
// A plain UDP socket connected to a device on 127.0.0.0/8: the raw baseline
// of the benchmarks, one request datagram and one reply datagram a round trip.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace wuxtest {

class RawUdpClient {
 public:
  // Binds to localIp first when one is given.
  explicit RawUdpClient(const std::string& deviceIp, int port = 47100, const std::string& localIp = "");
  ~RawUdpClient();
  RawUdpClient(const RawUdpClient&) = delete;
  RawUdpClient& operator=(const RawUdpClient&) = delete;

  // The socket is bound and connected.
  bool Ok() const { return ok_; }
  // Sends the request and takes one datagram within timeoutMs: its length,
  // or -1 when none came.
  ssize_t RoundTrip(const void* request, size_t size, int timeoutMs);

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace wuxtest
