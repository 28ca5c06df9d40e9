#include "tests/support/PermissionBits.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace wuxtest {
namespace {

// Both capabilities are below 32: they sit in the first word of the sets.
constexpr uint32_t DacOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capability sets (pid 0 names the calling thread).
struct TCapabilities {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3]{};

  TCapabilities() {
    if (syscall(SYS_capget, &Header, Data) != 0) throw std::runtime_error("capget failed");
  }
  void Apply() {
    if (syscall(SYS_capset, &Header, Data) != 0) throw std::runtime_error("capset failed");
  }
};

}  // namespace

PermissionBitsHold::PermissionBitsHold() {
  TCapabilities caps;
  dropped_ = caps.Data[0].effective & DacOverrides;
  if (dropped_ == 0) return;
  caps.Data[0].effective &= ~dropped_;
  caps.Apply();
}

PermissionBitsHold::~PermissionBitsHold() {
  if (dropped_ == 0) return;
  try {
    TCapabilities caps;
    caps.Data[0].effective |= dropped_;
    caps.Apply();
  } catch (const std::exception&) {
    // Raising a permitted capability does not fail; a destructor must not
    // throw all the same.
  }
}

std::vector<std::string> WithPermissionBitsHolding(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
  return argv;
}

}  // namespace wuxtest
