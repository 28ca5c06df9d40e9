#pragma once
// Whether someone holds a serial line: the library takes an exclusive lock
// on the line while its port is open. The probe opens the line itself.
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace wuxtest {

enum class LineLock { Free, Held, Unopenable };

LineLock ProbeLine(const std::string& path);

// Nobody holds the line (and it can be opened).
inline bool PortFree(const std::string& path) { return ProbeLine(path) == LineLock::Free; }
// Another opener holds the line (which exists).
inline bool PortHeld(const std::string& path) { return ProbeLine(path) == LineLock::Held; }

// Another program holding a line as the library does: a child process that
// opens it and takes the exclusive lock, until the holder goes.
class LineHolder {
 public:
  // Throws std::runtime_error when the line is not held within a few seconds.
  explicit LineHolder(const std::string& path);
  ~LineHolder();
  LineHolder(const LineHolder&) = delete;
  LineHolder& operator=(const LineHolder&) = delete;

 private:
  std::unique_ptr<ChildProcess> holder_;
};

}  // namespace wuxtest
