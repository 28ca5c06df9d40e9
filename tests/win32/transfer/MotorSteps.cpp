/*
 * Flattens simulator request records into one-line strings of fields separated by single spaces,
 * so whole request sequences compare as string vectors.
 */
#include "tests/win32/transfer/MotorSteps.h"

namespace wintransfer {

std::string Step(const wuxsim::RequestRecord& r) {
  return r.Protocol + " " + r.Kind + " " + std::to_string(r.Address) + " " + std::to_string(r.Register) + " " +
         std::to_string(r.Value) + " " + std::to_string(r.Width);
}

std::vector<std::string> Steps(const std::vector<wuxsim::RequestRecord>& requests) {
  std::vector<std::string> steps;
  for (const auto& r : requests) steps.push_back(Step(r));
  return steps;
}

}  // namespace wintransfer
