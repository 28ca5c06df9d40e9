// Every request starts clean. One table: operation family x link x fault, all
// with the port kept open (as the loader keeps it). After one answer that
// comes twice, comes after the exchange's time-out, comes garbled, or comes
// after a datagram of another sender, the next exchanges return the device's
// current value, and a write or command to a device that has gone silent
// fails: no earlier answer is taken for a later request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/staleinput/Families.h"
#include "tests/support/Bytes.h"
#include "tests/support/MotorTest.h"
#include "tests/support/OwnAddress.h"

namespace staletest {
namespace {

using wuxtest::Link;

enum class Fault { Repeated, Late, Garbled, Foreign };

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::Repeated: return "Repeated";
    case Fault::Late: return "Late";
    case Fault::Garbled: return "Garbled";
    default: return "Foreign";
  }
}

struct Cell {
  size_t family;
  Link link;
  Fault fault;
};

std::string CellName(const Cell& c) {
  return std::string(Families()[c.family].name) + "_" + wuxtest::LinkName(c.link) + "_" + FaultName(c.fault);
}

void PrintTo(const Cell& c, std::ostream* os) { *os << CellName(c); }

// Every family on each of its links with every fault that link can show: a
// datagram of another sender exists only on UDP.
std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (size_t f = 0; f < Families().size(); ++f) {
    for (Link link : {Link::Serial, Link::Udp}) {
      if (!(link == Link::Serial ? Families()[f].serial : Families()[f].udp)) continue;
      for (Fault fault : {Fault::Repeated, Fault::Late, Fault::Garbled, Fault::Foreign}) {
        if (fault == Fault::Foreign && link != Link::Udp) continue;
        cells.push_back({f, link, fault});
      }
    }
  }
  return cells;
}

constexpr int ComPort = 6;
constexpr int MotorAddress = 1;
constexpr int ModbusUdpPort = 502;

class StaleInput : public wuxtest::MotorTest, public ::testing::WithParamInterface<Cell> {
 protected:
  StaleInput() : MotorTest("wux_stale_", wuxtest::ComLibrary::Lifetime::Object) {}

  const Family& family() const { return Families()[GetParam().family]; }

  // The device with the family's handlers on the cell's link, and the
  // library linked to it with the port kept open.
  void Link() {
    family().prepare(rig);
    const std::string udp = wuxtest::OwnUdpAddress("127.9", 10);
    if (family().modbusUdp) {
      dev.AddUdp(udp, ModbusUdpPort);
      dev.Start();
      ASSERT_EQ(lib.ConfigureModbusTCP(wuxtest::Wide(udp), L""), 1);
    } else {
      LinkMotor(GetParam().link, MotorAddress, ComPort, udp);
    }
    ASSERT_EQ(lib.setCacheStatus(1), 1);
  }

  // The cell's fault, for the next answer that leaves the device.
  wuxsim::FaultKnobs OneFault() const {
    wuxsim::FaultKnobs f;
    switch (GetParam().fault) {
      case Fault::Repeated:
        f.RepeatReplies = 1;
        break;
      case Fault::Late:
        f.LateReplies = 1;
        f.LateByMs = family().lateMs;
        break;
      case Fault::Garbled:
        f.CorruptIndex = 1;  // early in the answer: most of it stays unread
        f.FaultyReplies = 1;
        break;
      case Fault::Foreign:
        f.ForeignReplies = 1;
        f.ForeignSender = wuxtest::OwnUdpAddress("127.9", 60);
        break;
    }
    return f;
  }

  // Until whatever the fault still sends has reached the library's side.
  void Settle() const {
    const int ms = GetParam().fault == Fault::Late ? family().lateMs + 400 : 150;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  Rig rig{dev, lib};
};

TEST_P(StaleInput, NoAnswerIsTakenForALaterRequest) {
  ASSERT_NO_FATAL_FAILURE(Link());
  const Family& f = family();

  // A read whose answer misbehaves once; what it returns does not matter.
  f.set(rig, 101);
  SetFaults(OneFault());
  (void)f.read(rig, 101);
  Settle();
  SetFaults({});
  for (int32_t value : {202, 303, 404}) {
    f.set(rig, value);
    EXPECT_TRUE(f.read(rig, value)) << "reading " << value << "\n" << Traffic(40);
  }

  // A write or command whose answer misbehaves once; then the device falls
  // silent, and nothing may acknowledge the next write.
  SetFaults(OneFault());
  (void)f.write(rig);
  Settle();
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  SetFaults(silent);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(f.write(rig)) << "a silent device acknowledged\n" << Traffic(40);

  // It speaks again: nothing lags.
  SetFaults({});
  f.set(rig, 505);
  EXPECT_TRUE(f.read(rig, 505)) << Traffic(40);
  EXPECT_TRUE(f.write(rig)) << Traffic(40);
  f.set(rig, 606);
  EXPECT_TRUE(f.read(rig, 606)) << Traffic(40);
}

INSTANTIATE_TEST_SUITE_P(Table, StaleInput, ::testing::ValuesIn(Cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return CellName(info.param); });

}  // namespace
}  // namespace staletest
