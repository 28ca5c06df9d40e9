// How the Modbus operations and the data-block upload treat the serial port,
// counted on the pseudo-terminal: a failed RTU exchange and a failed MBAP
// write open the port once more before the port rule closes it, a failed
// MBAP read does not, and the upload opens the port for its header and for
// every block and leaves it open.
#include <functional>
#include <utility>

#include "tests/modbus/ModbusFixture.h"
#include "tests/support/LineOpenings.h"

namespace modbustest {
namespace {

struct PortCase {
  const char* name;
  bool keepOpen;  // the port is also opened before the call
  bool lost;      // the request never reaches the device
  bool mbap;      // the device takes MBAP frames on the line (and no RTU frames)
  std::function<bool(wuxtest::ComLib&)> call;  // true when it gave the expected result
  std::pair<int, int> counted;                 // openings and closings during the call
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class ModbusPort : public Motor, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ModbusPort, OpeningsAndClosingsOfTheCall) {
  const PortCase& c = GetParam();
  Connect(Link::Serial, 254, 255);
  dev.SetRegister(100, 5);
  With([&](wuxsim::DeviceState& s) {
    modbus_->MbapOnSerial = c.mbap;
    s.Blobs[wuxsim::UploadHandler::BlocksKey] = Pattern(2 * wuxsim::UploadHandler::BlockSize);
    return 0;
  });
  ASSERT_EQ(lib.setCacheStatus(c.keepOpen), c.keepOpen ? 1 : 0);
  if (c.keepOpen) {
    ASSERT_EQ(lib.OpenPort(), 1);
  }
  wuxsim::FaultKnobs f;
  f.DropFirst = c.lost ? 1 : 0;
  dev.SetFaults(f);
  wuxtest::LineOpenings line(slave_);
  ASSERT_TRUE(line.Watching());

  EXPECT_TRUE(c.call(lib)) << Traffic();
  // Opening an open port closes it first.
  EXPECT_EQ(line.Take(), c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ModbusPort,
    ::testing::Values(
        PortCase{"RtuRead", false, false, false,
                 [](auto& lib) { return lib.ReadRegisterModBus(254, 100) == 5; }, {1, 1}},
        PortCase{"RtuReadLost", false, true, false,
                 [](auto& lib) { return lib.ReadRegisterModBus(254, 100) == 0; }, {2, 2}},
        PortCase{"RtuReadLostKeptOpen", true, true, false,
                 [](auto& lib) { return lib.ReadRegisterModBus(254, 100) == 0; }, {1, 1}},
        PortCase{"RtuWriteLost", false, true, false,
                 [](auto& lib) { return lib.WriteRegisterModBusSiemens(254, 100, 1) == 0; }, {2, 2}},
        PortCase{"MbapReadLost", false, true, true,
                 [](auto& lib) {
                   int32_t value = 0;
                   return lib.ReadRegisterModBusTCP(100, &value) == -1;
                 },
                 {1, 1}},
        PortCase{"MbapWriteLost", false, true, true,
                 [](auto& lib) { return lib.WriteRegisterModBusTCP(100, 1) == 0; }, {2, 2}},
        // Start write and status read each open and close; the header and
        // the two blocks each open.
        PortCase{"UploadOfTwoBlocks", false, false, false,
                 [](auto& lib) {
                   std::vector<uint8_t> dest(2 * wuxsim::UploadHandler::BlockSize);
                   return lib.GetDataBlocks(0, 2, dest.data()) == 1;
                 },
                 {5, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace modbustest
