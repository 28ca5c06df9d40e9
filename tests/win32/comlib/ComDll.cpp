/*
 * Builds the failure-message and filter helpers for a simulated motor's log, and the set-up of a
 * LinkedMotor. Traffic writes each logged request as one indented line: protocol, kind, register,
 * value, drop and answer flags, and the frame in hex. Only keeps the records of one kind. Connect
 * stores the link and address, adds a pty or UDP endpoint to the motor and starts it, and only
 * then configures the DLL instance for that endpoint.
 */
#include "tests/win32/comlib/ComDll.h"

#include "tests/simserver/ControlProtocol.h"
#include "tests/win32/support/OwnAddress.h"

namespace comlibwin {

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
  // Only an address other than 1 is handed to the motor, and that happens before Start.
  if (motorAddress != 1) motor.SetAddress(motorAddress);
  int com = 0;
  std::string udpAddress;
  if (link == Link::Com) {
    com = motor.AddPty();
  } else {
    udpAddress = wuxwin::OwnAddress(udpRest);
    motor.AddUdp(udpAddress);
  }
  motor.Start();
  if (link == Link::Com) {
    ASSERT_EQ(dll.Configure(com, motorAddress, 1, 5), 1);
  } else {
    ASSERT_EQ(dll.ConfigureEthernet(Wide(udpAddress), L""), 1);
  }
}

}  // namespace comlibwin
