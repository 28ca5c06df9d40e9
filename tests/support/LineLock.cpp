#include "tests/support/LineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace wuxtest {

LineLock ProbeLine(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LineLock::Unopenable;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free ? LineLock::Free : LineLock::Held;
}

}  // namespace wuxtest
