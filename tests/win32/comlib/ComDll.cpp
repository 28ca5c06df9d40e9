#include "tests/win32/comlib/ComDll.h"

#include "tests/simserver/ControlProtocol.h"
#include "tests/win32/support/OwnAddress.h"

namespace comlibwin {

std::string Hex(const std::vector<uint8_t>& bytes) {
  // "01 FE AA", as the Linux suite writes frames.
  std::string out;
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Traffic(wuxwin::RemoteMotor& motor) {
  std::string out = "requests the motor logged:";
  for (const wuxsim::RequestRecord& r : motor.Requests()) {
    out += "\n  " + r.Protocol + " " + r.Kind + " reg " + std::to_string(r.Register) + " value " +
           std::to_string(r.Value) + (r.Dropped ? " dropped" : "") + (r.Answered ? " answered" : " unanswered") +
           ": " + Hex(r.Frame);
  }
  return out;
}

std::vector<wuxsim::RequestRecord> Only(const std::vector<wuxsim::RequestRecord>& log, const std::string& kind) {
  std::vector<wuxsim::RequestRecord> out;
  for (const auto& r : log) {
    if (r.Kind == kind) out.push_back(r);
  }
  return out;
}

void LinkedMotor::Connect(Link link, const std::string& udpRest, int motorAddress) {
  link_ = link;
  motorAddress_ = motorAddress;
  if (motorAddress != 1) motor.SetAddress(motorAddress);
  if (link == Link::Com) {
    com_ = motor.AddPty();
  } else {
    udpAddress_ = wuxwin::OwnAddress(udpRest);
    motor.AddUdp(udpAddress_);
  }
  motor.Start();
  if (link == Link::Com) {
    ASSERT_EQ(dll.Configure(com_, motorAddress, 1, 5), 1);
  } else {
    ASSERT_EQ(dll.ConfigureEthernet(Wide(udpAddress_), L""), 1);
  }
}

}  // namespace comlibwin
