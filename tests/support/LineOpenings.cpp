/*
 * Watches a path with inotify for open and close events and counts them when asked. The descriptor
 * is non-blocking, so Take drains whatever is queued and returns at once.
 */
#include "tests/support/LineOpenings.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace wuxtest {

LineOpenings::LineOpenings(const std::string& path) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // If inotify_init1 fails, watch_ stays -1 and Watching() is false.
  if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
}

LineOpenings::~LineOpenings() {
  if (fd_ >= 0) close(fd_);
}

std::pair<int, int> LineOpenings::Take() {
  int opens = 0;
  int closes = 0;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    // An empty queue, or a failed init, ends the drain.
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->mask & IN_OPEN) ++opens;
      if (ev->mask & IN_CLOSE) ++closes;
      // Events vary in length: the header plus len bytes of name.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  return {opens, closes};
}

}  // namespace wuxtest
