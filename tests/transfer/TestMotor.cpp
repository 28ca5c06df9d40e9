/*
 * Builds the simulated motor and reads its request log back for assertions. Handlers are added in
 * order: on a pseudo-terminal the speed probe comes first, then the command-fault handler, then
 * the standard handlers. This order lets each fault handler see a frame before the standard one
 * does. NativeWrites pairs each logged native write with the speed the probe noted at that log
 * index.
 */
#include "tests/transfer/TestMotor.h"

namespace transfer_test {

TestMotor::TestMotor(Link link, const std::string& endpoint) {
  if (link == Link::Pty) {
    baud_ = Device.AddHandler<BaudProbe>(Device.AddPty(endpoint));
  } else {
    Device.AddUdp(endpoint);
  }
  Faults = Device.AddHandler<CommandFault>();
  Device.AddStandardHandlers();
}

std::vector<wuxsim::RequestRecord> TestMotor::Requests(const std::string& protocol, const std::string& kind) {
  std::vector<wuxsim::RequestRecord> out;
  for (auto& r : Device.Requests()) {
    if (r.Protocol == protocol && (kind.empty() || r.Kind == kind)) out.push_back(r);
  }
  return out;
}

std::vector<TestMotor::Write> TestMotor::NativeWrites() {
  return Device.With([&](wuxsim::DeviceState& s) {
    std::vector<Write> out;
    for (size_t i = 0; i < s.Log.size(); ++i) {
      const auto& r = s.Log[i];
      if (r.Protocol != "native" || r.Kind != "write") continue;
      speed_t speed = 0;
      if (baud_ != nullptr) {
        // The probe keys speeds by log index. A write with no entry, or any write over UDP where
        // there is no probe, reports speed 0.
        auto it = baud_->SpeedAt.find(i);
        if (it != baud_->SpeedAt.end()) speed = it->second;
      }
      out.push_back({r.Address, static_cast<int>(r.Register), static_cast<int32_t>(r.Value), r.Width, speed});
    }
    return out;
  });
}

std::ostream& operator<<(std::ostream& out, const TestMotor::Write& w) {
  return out << "{address " << w.Address << ", register " << w.Register << ", value " << w.Value << ", width "
             << w.Width << ", speed " << w.Speed << "}";
}

int32_t TestMotor::Module(uint32_t reg) {
  return Device.With([&](wuxsim::DeviceState& s) {
    auto it = s.ModuleRegisters.find(reg);
    // A module register that was never set or written reads as 0.
    return it == s.ModuleRegisters.end() ? 0 : it->second;
  });
}

void TestMotor::SetModule(uint32_t reg, int32_t value) {
  Device.With([&](wuxsim::DeviceState& s) { return s.ModuleRegisters[reg] = value; });
}

}  // namespace transfer_test
