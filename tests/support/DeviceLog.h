#pragma once
// The simulated device's request log, filtered and written out for failure
// messages.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/sim/Device.h"

namespace wuxtest {

// The logged requests of one protocol ("native", "modbus", ...), or all.
std::vector<wuxsim::RequestRecord> Requests(wuxsim::Device& dev, const std::string& protocol = "");

// What the device saw and answered, one request and its reply a pair of
// lines. Frames longer than maxFrameBytes (0: no limit) are cut there.
std::string Traffic(wuxsim::Device& dev, size_t maxFrameBytes = 0);

}  // namespace wuxtest
