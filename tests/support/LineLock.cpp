#include "tests/support/LineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/Timing.h"

namespace wuxtest {

LineLock ProbeLine(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LineLock::Unopenable;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free ? LineLock::Free : LineLock::Held;
}

LineHolder::LineHolder(const std::string& path) {
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet < 0) throw std::runtime_error("cannot open /dev/null");
  // The shell opens the line on descriptor 3, flock locks that open file
  // (waiting out a probe's brief lock), and sleep, run in the shell's place,
  // keeps both until it is ended.
  try {
    holder_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c", "exec 3<>\"$1\" && flock -x 3 && exec sleep 600", "sh", path},
        std::vector<std::string>{}, quiet);
  } catch (...) {
    close(quiet);
    throw;
  }
  close(quiet);
  if (!WaitFor([&] { return PortHeld(path) || !holder_->Running(); }, 5000) || !PortHeld(path)) {
    throw std::runtime_error("could not hold " + path);
  }
}

LineHolder::~LineHolder() = default;  // the child is ended with it

}  // namespace wuxtest
