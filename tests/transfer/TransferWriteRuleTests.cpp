// Write rules at their edges: the baud-rate index register 146 in both write
// widths (which values count as an index, and the line speed every later
// write goes out at), which module types are Ethernet modules, which motor
// types have word registers and link registers, the ePLC command family
// that the selected types give, and the flash step's order over a serial link.
#include <gtest/gtest.h>

#include "tests/transfer/LoaderOnLine.h"

namespace transfer_test {
namespace {

struct Written {
  int Register;
  int32_t Value;
  int Width;
  speed_t Speed;
  bool operator==(const Written&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Written& w) {
  return out << "{register " << w.Register << ", value " << w.Value << ", width " << w.Width << ", speed "
             << w.Speed << "}";
}

std::vector<Written> NativeWrites(const std::vector<Arrival>& arrivals) {
  std::vector<Written> out;
  for (const Arrival& a : arrivals) {
    const wuxsim::RequestRecord& r = a.Request;
    if (r.Protocol == "native" && r.Kind == "write") {
      out.push_back({static_cast<int>(r.Register), static_cast<int32_t>(r.Value), r.Width, a.Speed});
    }
  }
  return out;
}

struct BaudCase {
  const char* name;
  const char* motorType;  // 80: 32-bit writes; 64: 16-bit where the first state's mask is below 0x10000
  std::vector<Record> baudIndex;  // the states for register 146
  int32_t written;        // the index written to 146
  int width;
  speed_t speed;  // of the line from then on
};
void PrintTo(const BaudCase& c, std::ostream* out) { *out << c.name; }

class BaudIndex : public LoaderOnLine, public ::testing::WithParamInterface<BaudCase> {};

// 146 is written first (text order), at 19200 baud; register 200 follows at
// the rate of the index written.
TEST_P(BaudIndex, IndexWrittenAndLineSpeedAfter) {
  const BaudCase& c = GetParam();
  Connect();
  std::vector<Record> records = c.baudIndex;
  records.push_back({200, 5});
  EXPECT_EQ(Transfer(File(c.motorType, "0", records)), 1);
  EXPECT_EQ(NativeWrites(Arrivals()),
            (std::vector<Written>{{146, c.written, c.width, B19200}, {200, 5, 4, c.speed}}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, BaudIndex,
    ::testing::Values(BaudCase{"Word32Zero", "80", {{146, 0}}, 0, 4, B9600},
                      BaudCase{"Word32Seven", "80", {{146, 7}}, 7, 4, B921600},
                      BaudCase{"Word32Eight", "80", {{146, 8}}, 1, 4, B19200},
                      BaudCase{"Word32Negative", "80", {{146, -1}}, 1, 4, B19200},
                      BaudCase{"Word16Seven", "64", {{146, 7, 0, 15, 0xFFFF}}, 7, 2, B921600},
                      BaudCase{"Word16Eight", "64", {{146, 8, 0, 15, 0xFFFF}}, 1, 2, B19200},
                      // The value is cut to its low 16 bits before the test.
                      BaudCase{"Word16HighBitsCut", "64", {{146, 0x10003, 0, 15, 0xFFFF}}, 3, 2, B57600},
                      BaudCase{"Word16AllOnes", "64", {{146, -1, 0, 15, 0xFFFF}}, 1, 2, B19200},
                      // A mask of 0x10000 already takes the 32-bit rules.
                      BaudCase{"MaskOf0x10000Is32Bit", "64", {{146, 3, 0, 15, 0x10000}}, 3, 4, B57600},
                      // The first state of the register decides the width.
                      BaudCase{"FirstStateDecidesTheWidth", "64", {{146, 3, 0, 15, 0xFFFF}, {146, 0, 4, 7}}, 3, 2,
                               B57600}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModuleTypeCase {
  int moduleType;
  bool ethernet;
};
void PrintTo(const ModuleTypeCase& c, std::ostream* out) { *out << "module type " << c.moduleType; }

class EthernetModule : public LoaderOnLine, public ::testing::WithParamInterface<ModuleTypeCase> {};

// Over a serial link an Ethernet module gets its module registers written and
// keeps the line at index 1; any other module gets neither.
TEST_P(EthernetModule, ModuleTypesOnEachSideOfTheRanges) {
  const ModuleTypeCase& c = GetParam();
  motor.With([](wuxsim::DeviceState& s) { return s.ModuleRegisters[0x60000] = 0x01020304; });
  Connect();
  EXPECT_EQ(Transfer(File("80", std::to_string(c.moduleType), {{146, 3}, {0x60000, 0x55, 0, 7}})), 1);
  const std::vector<Written> writes = NativeWrites(Arrivals());
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Value, c.ethernet ? 1 : 3);
  EXPECT_EQ(motor.With([](wuxsim::DeviceState& s) { return s.ModuleRegisters[0x60000]; }),
            c.ethernet ? 0x55020304 : 0x01020304);
}

INSTANTIATE_TEST_SUITE_P(Types, EthernetModule,
                         ::testing::Values(ModuleTypeCase{51, false}, ModuleTypeCase{52, true},
                                           ModuleTypeCase{56, true}, ModuleTypeCase{57, false},
                                           ModuleTypeCase{58, true}, ModuleTypeCase{59, false}),
                         [](const auto& info) { return std::to_string(info.param.moduleType); });

struct MotorTypeCase {
  int motorType;
  bool wordRegisters;
  bool linkRegisters;
};
void PrintTo(const MotorTypeCase& c, std::ostream* out) { *out << "motor type " << c.motorType; }

class MotorTypeRules : public LoaderOnLine, public ::testing::WithParamInterface<MotorTypeCase> {};

// The motor type chooses the write width (16 bits for a state whose mask is
// below 0x10000, on motors with word registers) and whether 146 moves the
// line. Register 200's state has the full mask: always a 32-bit write.
TEST_P(MotorTypeRules, WidthAndLinkRegistersAtEachEdgeOfTheTable) {
  const MotorTypeCase& c = GetParam();
  Connect();
  EXPECT_EQ(Transfer(File(std::to_string(c.motorType), "0", {{146, 3, 0, 15, 0xFFFF}, {200, 5}})), 1);
  EXPECT_EQ(NativeWrites(Arrivals()),
            (std::vector<Written>{{146, 3, c.wordRegisters ? 2 : 4, B19200},
                                  {200, 5, 4, c.linkRegisters ? speed_t{B57600} : speed_t{B19200}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, MotorTypeRules,
    ::testing::Values(MotorTypeCase{0, false, true}, MotorTypeCase{1, true, false}, MotorTypeCase{4, true, false},
                      MotorTypeCase{5, false, true}, MotorTypeCase{11, false, true}, MotorTypeCase{12, false, false},
                      MotorTypeCase{18, false, false}, MotorTypeCase{19, false, true},
                      MotorTypeCase{21, false, true}, MotorTypeCase{22, false, false},
                      MotorTypeCase{23, false, true}, MotorTypeCase{24, false, false},
                      MotorTypeCase{25, false, false}, MotorTypeCase{26, false, true},
                      MotorTypeCase{31, false, true}, MotorTypeCase{32, false, false},
                      MotorTypeCase{35, false, false}, MotorTypeCase{36, false, true},
                      MotorTypeCase{41, false, true}, MotorTypeCase{42, false, false},
                      MotorTypeCase{49, false, false}, MotorTypeCase{50, false, true},
                      MotorTypeCase{55, false, true}, MotorTypeCase{56, false, false},
                      MotorTypeCase{59, false, false}, MotorTypeCase{60, false, true},
                      MotorTypeCase{63, false, true}, MotorTypeCase{64, true, true}, MotorTypeCase{70, true, true},
                      MotorTypeCase{71, false, true}, MotorTypeCase{199, false, true},
                      MotorTypeCase{200, true, true}, MotorTypeCase{204, true, true},
                      MotorTypeCase{205, false, true}),
    [](const auto& info) { return std::to_string(info.param.motorType); });

struct FamilyCase {
  const char* name;
  const char* motorType;
  const char* moduleType;
  uint8_t command;  // first byte of an ePLC command frame
  uint8_t block;    // first byte of a program block
};
void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class EplcFamily : public LoaderOnLine, public ::testing::WithParamInterface<FamilyCase> {};

// The transfer selects the file's module and motor type in the communication
// library: a class 3 motor (type 0 included) takes the second ePLC command
// family, unless module type 4 asks for the first.
TEST_P(EplcFamily, ModuleAndMotorTypeSelectTheCommandFamily) {
  const FamilyCase& c = GetParam();
  Connect();
  SetupFile file = File(c.motorType, c.moduleType, {{20, 5}});
  file.Eplc = {1, 2, 3};
  EXPECT_EQ(Transfer(file), 1);
  std::vector<uint8_t> firstBytes;
  for (const Arrival& a : Arrivals()) {
    if (a.Request.Protocol == "eplc") firstBytes.push_back(a.Request.Frame.at(0));
  }
  EXPECT_EQ(firstBytes, (std::vector<uint8_t>{c.command, c.command, c.block, c.command, c.command}));
}

INSTANTIATE_TEST_SUITE_P(Types, EplcFamily,
                         ::testing::Values(FamilyCase{"Class3", "5", "0", 0x91, 0x92},
                                           FamilyCase{"MotorTypeZeroIsClass3", "0", "0", 0x91, 0x92},
                                           FamilyCase{"Class3WithModule4", "5", "4", 0x61, 0x62}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlashStepCase {
  const char* moduleType;
  std::vector<std::string> trace;
};
void PrintTo(const FlashStepCase& c, std::ostream* out) { *out << "module type " << c.moduleType; }

class FlashStepOverSerial : public LoaderOnLine, public ::testing::WithParamInterface<FlashStepCase> {};

// The flash step in order: the check register's first read, an Ethernet
// module's store command (33554432 is 0x2000000; 16 stores its settings),
// safe mode again, the flash write and the check register's second read.
TEST_P(FlashStepOverSerial, RunsItsStepsInOrder) {
  const FlashStepCase& c = GetParam();
  Connect();
  EXPECT_EQ(Transfer(File("80", c.moduleType, {{20, 5}}), true), 1);
  EXPECT_EQ(Trace(), c.trace);
  for (const Arrival& a : Arrivals()) {
    if (a.Request.Protocol == "module") {
      EXPECT_EQ(a.Request.Value, 16);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, FlashStepOverSerial,
    ::testing::Values(FlashStepCase{"52",
                                    {"native read 20", "command entersafemode", "native write 20", "native read 202",
                                     "module write 33554432", "command entersafemode", "command writeflash",
                                     "native read 202"}},
                      FlashStepCase{"0",
                                    {"native read 20", "command entersafemode", "native write 20", "native read 202",
                                     "command entersafemode", "command writeflash", "native read 202"}}),
    [](const auto& info) { return std::string("Module") + info.param.moduleType; });

}  // namespace
}  // namespace transfer_test
