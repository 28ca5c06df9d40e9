// The standard protocol handlers of every simulated device and of the wux_sim
// program, asked in this order. Add one line per protocol.
#include <memory>

#include "tests/sim/Device.h"
#include "tests/sim/NativeHandler.h"

namespace wuxsim {

void Device::AddStandardHandlers() {
  AddHandler(std::make_unique<NativeHandler>());
}

}  // namespace wuxsim
