// The standard protocol handlers of every simulated device and of the wux_sim
// program, asked in this order. Add one line per protocol.
#include <memory>

#include "tests/sim/Device.h"
#include "tests/sim/CommandHandler.h"
#include "tests/sim/EplcHandler.h"
#include "tests/sim/FlashBlockHandler.h"
#include "tests/sim/ModbusHandler.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/sim/UploadHandler.h"

namespace wuxsim {

void Device::AddStandardHandlers() {
  AddHandler(std::make_unique<NativeHandler>());
  AddHandler(std::make_unique<CommandHandler>());
  AddHandler(std::make_unique<ModuleHandler>());
  AddHandler(std::make_unique<EplcHandler>());
  AddHandler(std::make_unique<FlashBlockHandler>());
  AddHandler(std::make_unique<ModbusHandler>());
  AddHandler(std::make_unique<UploadHandler>());
}

}  // namespace wuxsim
