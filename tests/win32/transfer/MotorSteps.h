#pragma once
// A simulated motor's request log as short lines, to compare whole
// sequences: "PROTOCOL KIND ADDRESS REGISTER VALUE WIDTH", e.g.
// "native write 255 20 5 4" or "command entersafemode 255 0 0 0".
#include <string>
#include <vector>

#include "tests/sim/DeviceState.h"

namespace wintransfer {

std::string Step(const wuxsim::RequestRecord& request);
std::vector<std::string> Steps(const std::vector<wuxsim::RequestRecord>& requests);

}  // namespace wintransfer
