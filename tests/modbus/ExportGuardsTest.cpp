// The Modbus exports' argument guards: a slave or register of 0 or below, or
// an empty address, gives 0 before anything reaches the line.
#include <functional>

#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

using ExportGuards = Motor;

TEST_F(ExportGuards, RefusedArgumentsGiveZeroAndSendNothing) {
  Connect(Link::Serial);
  dev.SetRegister(100, 5);
  // -7 must survive every refused UDP read, showing that none writes through its pointer.
  int32_t value = -7;
  // A well-formed address, so the address variants below are refused for the register or the empty
  // address alone.
  const std::wstring address = Wide(OwnUdpAddress());
  const struct {
    const char* name;
    // std::function lets calls of different shapes share one table, each giving back the export's
    // int result.
    std::function<int()> call;
  } cases[] = {
      {"RTU read, slave 0", [&] { return lib.ReadRegisterModBus(0, 100); }},
      {"RTU read, register 0", [&] { return lib.ReadRegisterModBus(1, 0); }},
      {"RTU write, slave 0", [&] { return lib.WriteRegisterModBus(0, 100, 1); }},
      {"RTU write, register -1", [&] { return lib.WriteRegisterModBus(1, -1, 1); }},
      {"Siemens read, slave -1", [&] { return lib.ReadRegisterModBusSiemens(-1, 100); }},
      {"Siemens read, register 0", [&] { return lib.ReadRegisterModBusSiemens(1, 0); }},
      {"Siemens write, slave 0", [&] { return lib.WriteRegisterModBusSiemens(0, 100, 1); }},
      {"Siemens write, register 0", [&] { return lib.WriteRegisterModBusSiemens(1, 0, 1); }},
      {"UDP read, register 0", [&] { return lib.ReadRegisterModBusTCP(0, &value); }},
      {"UDP write, register -1", [&] { return lib.WriteRegisterModBusTCP(-1, 1); }},
      {"UDP read at an address, register 0",
       [&] { return lib.ReadRegisterAdrModBusTCP(address, 0, &value); }},
      {"UDP read at no address", [&] { return lib.ReadRegisterAdrModBusTCP(L"", 100, &value); }},
      {"UDP write at an address, register 0", [&] { return lib.WriteRegisterAdrModBusTCP(address, 0, 1); }},
      {"UDP write at no address", [&] { return lib.WriteRegisterAdrModBusTCP(L"", 100, 1); }},
  };
  for (const auto& c : cases) {
    // Names the case in any failure inside this loop step.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
  }
  EXPECT_EQ(value, -7);
  // A frame sent after them all is the first the device sees.
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 5) << Traffic();
  // With runs the lambda on the device state and returns its pair. One logged request and zero
  // NoiseBytes show that the refused calls put nothing on the line.
  const auto [requests, noise] =
      With([](wuxsim::DeviceState& s) { return std::pair{s.Log.size(), s.NoiseBytes}; });
  EXPECT_EQ(requests, 1u) << Traffic();
  EXPECT_EQ(noise, 0u);
}

}  // namespace
}  // namespace modbustest
