// Of a Modbus RTU reply only the CRC is checked: a reply that names another
// slave, another function code or another byte count, under a good CRC, is
// taken as it is by the reads and the writes.
#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

struct ReplyBytes {
  const char* name;
  int slave;  // -1: the right byte
  int function;
  int byteCount;
};

void PrintTo(const ReplyBytes& c, std::ostream* os) { *os << c.name; }

class RtuReplyBytes : public Motor, public ::testing::WithParamInterface<ReplyBytes> {};

TEST_P(RtuReplyBytes, OnlyTheCrcIsChecked) {
  const ReplyBytes& c = GetParam();
  Connect(Link::Serial);
  dev.SetRegister(100, 0x12345678);
  With([&](wuxsim::DeviceState&) {
    modbus_->ReplySlave = c.slave;
    modbus_->ReplyFunction = c.function;
    modbus_->ReplyByteCount = c.byteCount;
    return 0;
  });
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 0x12345678) << Traffic();
  EXPECT_EQ(lib.WriteRegisterModBus(1, 100, 77), 1) << Traffic();
  EXPECT_EQ(dev.Register(100), 77);
}

INSTANTIATE_TEST_SUITE_P(Replies, RtuReplyBytes,
                         ::testing::Values(ReplyBytes{"OtherSlave", 9, -1, -1},
                                           ReplyBytes{"ExceptionFunctionCode", -1, 0x83, -1},
                                           ReplyBytes{"OtherByteCount", -1, -1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace modbustest
