/*
 * Claims COM numbers by taking flock on one lock file per number in the shared folder. TryLock
 * makes one attempt, repeating only when the file it locked has lost its name. Take repeats
 * TryLock every 20 ms until its deadline. TakeAny tries each number of a range once and keeps the
 * first it gets. The ComLink keeps the locked descriptor, and the lock lasts until its destructor
 * runs.
 */
#include "tests/simserver/ComLink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace wuxsim {

namespace {

std::string LockPath(const std::string& dir, int number) { return dir + "/com" + std::to_string(number) + ".lock"; }

}  // namespace

ComLink::ComLink(std::string dir, int number, int fd) : dir_(std::move(dir)), number_(number), fd_(fd) {}

ComLink::~ComLink() {
  // The name is removed before the descriptor is closed. A process that opened the old file and
  // then gets its lock sees the inode mismatch in TryLock and opens the new file instead.
  unlink(LockPath(dir_, number_).c_str());
  close(fd_);
}

std::string ComLink::LinkPath() const { return dir_ + "/com" + std::to_string(number_); }

int ComLink::TryLock(const std::string& lockPath) {
  for (;;) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + lockPath + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) return -1;
      throw std::runtime_error("cannot lock " + lockPath + ": " + std::strerror(error));
    }
    // The holder before may have removed the file between our open and our
    // lock: a lock on a file that has no name any more guards nothing.
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    close(fd);
  }
}

std::unique_ptr<ComLink> ComLink::Take(const std::string& dir, int number, int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const int fd = TryLock(LockPath(dir, number));
    if (fd >= 0) return std::unique_ptr<ComLink>(new ComLink(dir, number, fd));
    // With waitMs 0 the number is tried only once, because the deadline has already passed at the
    // first check.
    if (std::chrono::steady_clock::now() >= until) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::unique_ptr<ComLink> ComLink::TakeAny(const std::string& dir, int first, int last) {
  for (int number = first; number <= last; ++number) {
    const int fd = TryLock(LockPath(dir, number));
    if (fd >= 0) return std::unique_ptr<ComLink>(new ComLink(dir, number, fd));
  }
  return nullptr;
}

}  // namespace wuxsim
