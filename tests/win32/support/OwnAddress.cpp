/*
 * Finds the test program's own 127.<n> network from the simulator server's endpoint and builds
 * addresses inside it.
 */
#include "tests/win32/support/OwnAddress.h"

#include <stdexcept>

#include "tests/simserver/ControlProtocol.h"
#include "tests/win32/support/ControlConnection.h"

namespace wuxwin {

int OwnNetNumber() {
  const std::string endpoint = ServerEndpoint();
  const std::string address = endpoint.substr(0, endpoint.rfind(':'));
  const auto first = address.find('.');
  const auto second = address.find('.', first + 1);
  int64_t net = 0;
  // The endpoint must be a loopback address with a number as its second part, or this throws.
  if (!wuxsim::control::IsLoopbackAddress(address) ||
      !wuxsim::control::ParseNumber(address.substr(first + 1, second - first - 1), net)) {
    throw std::runtime_error("the simulator server is not on 127.0.0.0/8: " + endpoint);
  }
  return static_cast<int>(net);
}

std::string OwnAddress(const std::string& rest) { return "127." + std::to_string(OwnNetNumber()) + "." + rest; }

}  // namespace wuxwin
