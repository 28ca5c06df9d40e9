/*
 * Joins two pseudo-terminal pairs by copying whatever arrives on one master side to the other, on
 * the thread that runs Run. The Ends are built before peerPath_ reads the peer slave's path. The
 * line slave is linked under linkPath before the thread starts. The destructor joins the thread
 * before the members, and so the held slaves, are destroyed.
 */
#include "tests/modbus/PtyBridge.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace modbustest {

PtyBridge::End::End() {
  slave = pty.OpenSlaveRaw();
  if (slave < 0) throw std::runtime_error("cannot open " + pty.SlavePath());
}

PtyBridge::End::~End() { close(slave); }

PtyBridge::PtyBridge(const std::string& linkPath) : peerPath_(peer_.pty.SlavePath()) {
  line_.pty.LinkAs(linkPath);
  thread_ = std::thread([this] { Run(); });
}

PtyBridge::~PtyBridge() {
  running_ = false;
  thread_.join();
}

void PtyBridge::Run() {
  unsigned char buf[4096];
  while (running_) {
    pollfd fds[2] = {{peer_.pty.Master(), POLLIN, 0}, {line_.pty.Master(), POLLIN, 0}};
    // The 20 ms limit bounds how long the thread keeps going after running_ turns false.
    if (poll(fds, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) continue;
      // Index 0 is the peer's master, so its bytes go to the line's master and the line's bytes go
      // back the other way.
      const int to = i == 0 ? line_.pty.Master() : peer_.pty.Master();
      // Writes may be partial. When the master's buffer is full, the loop waits up to 20 ms for
      // room, and checking running_ lets shutdown abandon a stalled copy.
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
