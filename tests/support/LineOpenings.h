#pragma once
// Counts the openings and closings of a serial line (a pseudo-terminal's
// slave) with inotify, to see whether an operation opened or closed the port.
// Whatever else opens the line counts too: do not probe it meanwhile.
#include <string>
#include <utility>

namespace wuxtest {

class LineOpenings {
 public:
  explicit LineOpenings(const std::string& path);
  ~LineOpenings();
  LineOpenings(const LineOpenings&) = delete;
  LineOpenings& operator=(const LineOpenings&) = delete;

  // False when the line could not be watched.
  bool Watching() const { return watch_ >= 0; }
  // Openings and closings since the last call (or since construction).
  std::pair<int, int> Take();

 private:
  int fd_ = -1;
  int watch_ = -1;
};

}  // namespace wuxtest
