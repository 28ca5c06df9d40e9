/*
 * Opens a pseudo-terminal master and records its slave's path; the slave can then be linked
 * elsewhere or reopened raw, and the destructor closes the master and removes the link.
 */
#include "tests/support/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace wuxtest {

PseudoTerminal::PseudoTerminal(bool nonBlockingMaster) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlockingMaster ? O_NONBLOCK : 0));
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    // The destructor doesn't run when a constructor throws, so the master is closed here.
    HangUp();
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    HangUp();
    throw std::runtime_error("ptsname");
  }
  slave_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  HangUp();
  if (!link_.empty()) unlink(link_.c_str());
}

void PseudoTerminal::LinkAs(const std::string& path) {
  // symlink fails on an existing path, so any old entry goes first; link_ is set only once the
  // link exists.
  unlink(path.c_str());
  if (symlink(slave_.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
  link_ = path;
}

int PseudoTerminal::OpenSlaveRaw() const {
  const int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void PseudoTerminal::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace wuxtest
