#pragma once
// Helpers of the tests' small child programs that end while other threads
// still work: header only, so that a child needs no test library.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace wuxchild {

// One line straight to the descriptor, unbuffered: other threads write too,
// also while exit tears down the C++ streams.
inline void Say(const std::string& text, int fd = STDOUT_FILENO) {
  const std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) < 0) return;
}

// Blocks until the test writes one byte into the FIFO.
inline bool AwaitGo(const char* fifo) {
  const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte = 0;
  const bool got = read(fd, &byte, 1) == 1;
  close(fd);
  return got;
}

}  // namespace wuxchild
