#include "tests/transfer/LoaderOnLine.h"

#include <memory>
#include <sstream>

#include "platform/Module.h"
#include "tests/sim/CommandHandler.h"
#include "tests/sim/FrameCursor.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/support/LineLock.h"
#include "tests/support/OwnAddress.h"

namespace transfer_test {

namespace {

using Step = wuxsim::FrameCursor::Step;

constexpr uint8_t NativeRead = 0x50;
constexpr uint8_t ModuleWrite = 0x83;
constexpr uint8_t ModuleRead = 0x84;
constexpr uint8_t EnterSafeMode = 0x54;
constexpr uint8_t LeaveSafeMode = 0x55;
constexpr uint8_t WriteFlash = 0x56;

wuxsim::HandleResult Incomplete(Step s) { return wuxsim::FrameCursor::Incomplete(s); }

// The frame's command repeated three times and the address pair.
Step FrameStart(wuxsim::FrameCursor& in, uint8_t command) {
  for (int i = 0; i < 3; ++i) {
    if (Step s = in.Expect(command); s != Step::Ok) return s;
  }
  uint8_t address = 0;
  return in.Pair(address);
}

wuxsim::RequestRecord LogEntry(const char* protocol, const char* kind, int64_t reg, const uint8_t* data,
                               size_t size) {
  wuxsim::RequestRecord rec;
  rec.Protocol = protocol;
  rec.Kind = kind;
  rec.Register = reg;
  rec.Frame.assign(data, data + size);
  return rec;
}

}  // namespace

wuxsim::HandleResult MotorFaults::Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                                         wuxsim::DeviceState& state) {
  if (size == 0) return wuxsim::HandleResult::NotMine();
  const uint8_t command = data[0];
  wuxsim::FrameCursor in(data, size);

  if (command == NativeRead && !BrokenReads.empty()) {
    if (Step s = FrameStart(in, command); s != Step::Ok) return Incomplete(s);
    int base = 0;
    if (size >= in.Position() + 2 && data[in.Position()] == 0xFF && data[in.Position() + 1] == 0x00) {
      in.Expect(0xFF);
      in.Expect(0x00);
      base = 255;
    }
    uint8_t reg = 0;
    if (Step s = in.Pair(reg); s != Step::Ok) return Incomplete(s);
    if (Step s = in.ExpectEnd(); s != Step::Ok) return Incomplete(s);
    if (BrokenReads.count(base + reg) == 0) return wuxsim::HandleResult::NotMine();
    state.Record(LogEntry("native", "read", base + reg, data, in.Position()));
    auto reply = wuxsim::NativeHandler::ReadReply(base + reg, wuxsim::NativeHandler::ValueBytes(0, 4));
    reply[0] ^= 1;
    return wuxsim::HandleResult::Done(in.Position(), reply);
  }

  if ((command == ModuleRead && !BrokenModuleReads.empty()) ||
      (command == ModuleWrite && !RefusedModuleWrites.empty())) {
    if (Step s = FrameStart(in, command); s != Step::Ok) return Incomplete(s);
    uint8_t length = 0;
    if (Step s = in.Pair(length); s != Step::Ok) return Incomplete(s);
    uint32_t reg = 0;
    for (int i = 0; i < length; ++i) {
      uint8_t b = 0;
      if (Step s = in.Pair(b); s != Step::Ok) return Incomplete(s);
      if (i < 4) reg = reg << 8 | b;
    }
    if (Step s = in.ExpectEnd(); s != Step::Ok) return Incomplete(s);
    const bool read = command == ModuleRead;
    if ((read ? BrokenModuleReads : RefusedModuleWrites).count(reg) == 0) return wuxsim::HandleResult::NotMine();
    state.Record(LogEntry("module", read ? "read" : "write", reg, data, in.Position()));
    if (!read) return wuxsim::HandleResult::Done(in.Position(), {0x11, 0x11, 0x12});
    auto reply = wuxsim::ModuleHandler::ReadReply(ctx.Link == wuxsim::LinkKind::Udp,
                                                  wuxsim::ModuleHandler::ValueBytes(0));
    reply[0] ^= 1;
    return wuxsim::HandleResult::Done(in.Position(), reply);
  }

  if (command == EnterSafeMode || command == LeaveSafeMode || command == WriteFlash) {
    if (Step s = FrameStart(in, command); s != Step::Ok) return Incomplete(s);
    if (Step s = in.ExpectEnd(); s != Step::Ok) return Incomplete(s);
    bool refuse = false;
    if (command == EnterSafeMode) refuse = SafeModeAcks >= 0 && safeModeFrames_++ >= SafeModeAcks;
    if (command == LeaveSafeMode) refuse = RefuseLeave;
    if (command == WriteFlash && CheckRegister != 0) state.Registers[CheckRegister] += CheckStep;
    if (!refuse) return wuxsim::HandleResult::NotMine();  // the standard handler answers
    state.Record(LogEntry("command", wuxsim::CommandHandler::KindOf(command), 0, data, in.Position()));
    return wuxsim::HandleResult::Done(in.Position(), {});
  }
  return wuxsim::HandleResult::NotMine();
}

LoaderOnLine::LoaderOnLine(Line line) : line(line) {
  libs.SetComDLL(libs.Com);
  if (line == Line::Serial) {
    slave_ = motor.AddPty(dir / "COM4");
  } else {
    udpAddress_ = wuxtest::OwnUdpAddress("127.9", 10);
    motor.AddUdp(udpAddress_);
  }
  auto timelineHandler = std::make_unique<Timeline>();
  timeline = timelineHandler.get();
  motor.AddHandler(std::move(timelineHandler));
  if (line == Line::Serial) {
    auto probe = std::make_unique<BaudProbe>(slave_);
    baud = probe.get();
    motor.AddHandler(std::move(probe));
  }
  auto faultHandler = std::make_unique<MotorFaults>();
  faults = faultHandler.get();
  motor.AddHandler(std::move(faultHandler));
  motor.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  motor.AddHandler(std::make_unique<wuxsim::CommandHandler>());
  motor.AddHandler(std::make_unique<wuxsim::ModuleHandler>());
  auto eplcHandler = std::make_unique<wuxsim::EplcHandler>();
  eplc = eplcHandler.get();
  motor.AddHandler(std::move(eplcHandler));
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
  connectLog_ = motor.Requests().size();
}

int LoaderOnLine::Transfer(const SetupFile& file, bool flash) {
  const std::string path = WriteSetupFile(dir / "setup.qvm", file);
  const int result = libs.wTransferFile(Wide(path), flash, false);
  Ended = Clock::now();
  return result;
}

std::vector<Arrival> LoaderOnLine::Arrivals() {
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
