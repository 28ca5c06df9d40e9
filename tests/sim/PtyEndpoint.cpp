#include "tests/sim/PtyEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace wuxsim {

PtyEndpoint::PtyEndpoint(const std::string& linkPath) : link_(linkPath) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw std::runtime_error("posix_openpt failed");
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    close(master_);
    throw std::runtime_error("pseudo-terminal set-up failed");
  }
  slave_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Raw from the start: no echo, no line editing before the library opens it.
  termios tio{};
  if (tcgetattr(master_, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
  }
  if (!link_.empty()) {
    unlink(link_.c_str());
    if (symlink(slave_.c_str(), link_.c_str()) != 0) {
      close(master_);
      throw std::runtime_error("cannot create symlink " + link_ + ": " + std::strerror(errno));
    }
  }
}

PtyEndpoint::~PtyEndpoint() {
  // The link is removed only while it still leads to this pseudo-terminal:
  // one that another simulator has made since is not ours to remove.
  if (!link_.empty()) {
    char target[128] = {};
    const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && slave_ == std::string(target, static_cast<size_t>(n))) unlink(link_.c_str());
  }
  if (master_ >= 0) close(master_);
}

bool PtyEndpoint::ReadAvailable() {
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n > 0) {
      Buffer.insert(Buffer.end(), chunk, chunk + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: drained; EIO: the slave side is closed.
    return !(n < 0 && errno == EIO);
  }
}

void PtyEndpoint::Write(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  int spins = 0;
  while (done < bytes.size() && spins < 1000) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 5);
    ++spins;
  }
}

}  // namespace wuxsim
