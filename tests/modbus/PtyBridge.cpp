#include "tests/modbus/PtyBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace modbustest {

PtyBridge::End PtyBridge::OpenEnd() {
  End e;
  e.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (e.master < 0 || grantpt(e.master) != 0 || unlockpt(e.master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  e.path = ptsname(e.master);
  e.slave = open(e.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (e.slave < 0) throw std::runtime_error("cannot open " + e.path);
  termios t{};
  tcgetattr(e.slave, &t);
  cfmakeraw(&t);
  tcsetattr(e.slave, TCSANOW, &t);
  fcntl(e.master, F_SETFL, fcntl(e.master, F_GETFL) | O_NONBLOCK);
  return e;
}

PtyBridge::PtyBridge(const std::string& linkPath) : link_(linkPath) {
  peer_ = OpenEnd();
  line_ = OpenEnd();
  peerPath_ = peer_.path;
  unlink(link_.c_str());
  if (symlink(line_.path.c_str(), link_.c_str()) != 0) throw std::runtime_error("cannot link " + link_);
  thread_ = std::thread([this] { Run(); });
}

PtyBridge::~PtyBridge() {
  running_ = false;
  thread_.join();
  unlink(link_.c_str());
  for (End* e : {&peer_, &line_}) {
    close(e->slave);
    close(e->master);
  }
}

void PtyBridge::Run() {
  unsigned char buf[4096];
  while (running_) {
    pollfd fds[2] = {{peer_.master, POLLIN, 0}, {line_.master, POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) continue;
      const int to = i == 0 ? line_.master : peer_.master;
      for (ssize_t done = 0; done < n && running_;) {
        const ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
        if (w > 0) {
          done += w;
        } else {
          pollfd out{to, POLLOUT, 0};
          poll(&out, 1, 20);
        }
      }
    }
  }
}

}  // namespace modbustest
