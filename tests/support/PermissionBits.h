#pragma once
// File permission bits that stop root as well. Root reads any file through
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH; without them a file of mode 000
// cannot be opened, which a test of an unreadable file needs.
#include <cstdint>
#include <string>
#include <vector>

namespace wuxtest {

// While it lives, the calling thread lacks the two capabilities in its
// effective set (capabilities belong to a thread, so the rest of the process
// keeps them). They stay permitted and are raised again at the end. A thread
// without them (not root) is left as it is.
class PermissionBitsHold {
 public:
  PermissionBitsHold();
  ~PermissionBitsHold();
  PermissionBitsHold(const PermissionBitsHold&) = delete;
  PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

 private:
  uint32_t dropped_ = 0;  // the capability bits taken out, to raise again
};

// argv for a child process whose permission bits hold. A root program gets
// every capability of its bounding set back at execve, whatever its parent's
// thread had in effect; as root the program is therefore started by setpriv
// (util-linux) with the two out of its bounding set.
std::vector<std::string> WithPermissionBitsHolding(std::vector<std::string> argv);

}  // namespace wuxtest
