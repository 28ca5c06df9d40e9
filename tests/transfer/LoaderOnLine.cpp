/*
 * Builds a simulated motor on a pseudo-terminal or a UDP address, fills it with recording, fault
 * and answering handlers, and points the loader library at the communication library. Connect
 * starts the motor, connects the loader and notes the log's length, so Arrivals and Trace read
 * only what came after the link poll. Transfer writes the setup file and stamps Ended. Arrivals
 * pairs each logged request with its arrival time and, on serial, its line speed; Trace turns
 * those into text.
 */
#include "tests/transfer/LoaderOnLine.h"

#include <memory>
#include <sstream>

#include "platform/Module.h"
#include "tests/sim/CommandHandler.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/support/LineLock.h"
#include "tests/support/OwnAddress.h"

namespace transfer_test {

LoaderOnLine::LoaderOnLine(Line line) : line(line) {
  libs.SetComDLL(libs.Com);
  if (line == Line::Serial) {
    slave_ = motor.AddPty(dir / "COM4");
  } else {
    udpAddress_ = wuxtest::OwnUdpAddress("127.9", 10);
    motor.AddUdp(udpAddress_);
  }
  // The timeline is added before the answering handlers; it takes nothing off the line and only
  // notes the time at the log index the request will get.
  timeline = motor.AddHandler<Timeline>();
  // Only the serial line has a speed to probe: over UDP baud stays null, and every Arrival's Speed
  // stays 0.
  if (line == Line::Serial) baud = motor.AddHandler<BaudProbe>(slave_);
  registerFaults = motor.AddHandler<RegisterFaults>();
  commandFaults = motor.AddHandler<CommandFault>();
  motor.AddHandler<wuxsim::NativeHandler>();
  motor.AddHandler<wuxsim::CommandHandler>();
  motor.AddHandler<wuxsim::ModuleHandler>();
  eplc = motor.AddHandler<wuxsim::EplcHandler>();
}

LoaderOnLine::~LoaderOnLine() {
  // A transfer that ends before its file is read leaves the port open; close
  // it, so that the next test of the same process finds the line as a fresh
  // process does.
  using ClosePortFn = int (*)();
  if (auto closePort = reinterpret_cast<ClosePortFn>(platform::GetProcAddress(libs.Com, "ClosePort"))) closePort();
  motor.Stop();
}

void LoaderOnLine::Connect() {
  motor.Start();
  if (line == Line::Serial) {
    ASSERT_EQ(libs.Configure(4), 1);
  } else {
    ASSERT_EQ(libs.ConfigureEthernet(Wide(udpAddress_), L""), 1);
  }
  // Requests logged up to here, the link poll among them, are left out of Arrivals.
  connectLog_ = motor.Requests().size();
}

int LoaderOnLine::Transfer(const SetupFile& file, bool flash) {
  const std::string path = WriteSetupFile(dir / "setup.qvm", file);
  const int result = libs.wTransferFile(Wide(path), flash, false);
  Ended = Clock::now();
  return result;
}

std::vector<Arrival> LoaderOnLine::Arrivals() {
  // Read under the device's lock, where Timeline's map may be read.
  return motor.With([&](wuxsim::DeviceState& s) {
    std::vector<Arrival> out;
    for (size_t i = connectLog_; i < s.Log.size(); ++i) {
      Arrival a{s.Log[i], timeline->At[i], 0};
      if (baud != nullptr) a.Speed = baud->SpeedAt[i];
      out.push_back(a);
    }
    return out;
  });
}

std::vector<std::string> LoaderOnLine::Trace() {
  std::vector<std::string> lines;
  std::vector<int> counts;
  for (const Arrival& a : Arrivals()) {
    const wuxsim::RequestRecord& r = a.Request;
    std::ostringstream line;
    line << r.Protocol << ' ' << r.Kind;
    if (r.Protocol == "native" || r.Protocol == "module") line << ' ' << r.Register;
    if (r.Protocol == "eplc") line << ' ' << r.Value;
    // Runs fold by comparing with the last line: three "native read 20" in a row give one "native
    // read 20 x3".
    if (!lines.empty() && lines.back() == line.str()) {
      ++counts.back();
    } else {
      lines.push_back(line.str());
      counts.push_back(1);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (counts[i] > 1) lines[i].append(" x").append(std::to_string(counts[i]));
  }
  return lines;
}

bool LoaderOnLine::PortHeld() const { return wuxtest::PortHeld(slave_); }
bool LoaderOnLine::PortFree() const { return wuxtest::PortFree(slave_); }

}  // namespace transfer_test
