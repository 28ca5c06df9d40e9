#include "tests/transport/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

PtyPair::PtyPair(int comNumber) : com_(comNumber) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("posix_openpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slave_ = name;
  char tmpl[] = "/tmp/wux-com-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  const std::string link = dir_ + "/COM" + std::to_string(com_);
  if (symlink(slave_.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink");
  setenv("WUX_COM_DIR", dir_.c_str(), 1);
}

PtyPair::~PtyPair() {
  HangUp();
  unlink((dir_ + "/COM" + std::to_string(com_)).c_str());
  rmdir(dir_.c_str());
  unsetenv("WUX_COM_DIR");
}

void PtyPair::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    pollfd p{master_, POLLOUT, 0};
    if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("pty master write stalled");
  }
}

std::vector<uint8_t> PtyPair::Receive(size_t n, int timeoutMs) {
  std::vector<uint8_t> out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[4096];
    const size_t want = std::min(sizeof buf, n - out.size());
    const ssize_t got = read(master_, buf, want);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

std::vector<uint8_t> PtyPair::ReceiveAll(int timeoutMs) { return Receive(SIZE_MAX, timeoutMs); }
