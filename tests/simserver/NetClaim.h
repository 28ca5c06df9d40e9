#pragma once
// A network 127.<n>.0.0/16 of the server's own for as long as it runs: the
// claim of the tests (tests/support/OwnAddress.h), an abstract local socket
// named "wuxtest-net/127.<n>", so that neither a Linux test nor another
// server on the machine takes the same network. Gone with the process,
// however that ends.
namespace wuxsim {

class NetClaim {
 public:
  // Claims a free network from 127.32 to 127.254, starting at a random one.
  // Throws std::runtime_error when every one is held.
  NetClaim();
  ~NetClaim();
  NetClaim(const NetClaim&) = delete;
  NetClaim& operator=(const NetClaim&) = delete;

  int Net() const { return net_; }

 private:
  int net_ = -1;
  int fd_ = -1;
};

}  // namespace wuxsim
