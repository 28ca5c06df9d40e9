#pragma once
// Whether someone holds a serial line: the library takes an exclusive lock
// on the line while its port is open. The probe opens the line itself.
#include <string>

namespace wuxtest {

enum class LineLock { Free, Held, Unopenable };

LineLock ProbeLine(const std::string& path);

// Nobody holds the line (and it can be opened).
inline bool PortFree(const std::string& path) { return ProbeLine(path) == LineLock::Free; }
// Another opener holds the line (which exists).
inline bool PortHeld(const std::string& path) { return ProbeLine(path) == LineLock::Held; }

}  // namespace wuxtest
