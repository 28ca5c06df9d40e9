/*
 * Builds the table of operation families that the stale-input test walks. Each entry installs
 * device handlers, plants a value in the simulated device, reads it back through the library and
 * checks it, and issues a write or command whose result the export reports. The helpers that touch
 * DeviceState do it inside r.dev.With. Families() hands out the one static table, and a family's
 * index in it is how the test's cells refer to it.
 */
#include "tests/staleinput/Families.h"

#include <string>

#include "tests/sim/CommandHandler.h"
#include "tests/sim/EplcHandler.h"
#include "tests/sim/FlashBlockHandler.h"
#include "tests/sim/ModbusHandler.h"
#include "tests/sim/ModuleHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/sim/UploadHandler.h"
#include "tests/support/Bytes.h"

namespace staletest {

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using wuxsim::DeviceState;

// Reads check register 40, while writes go to register 41, so a write does not touch the value a
// read must return.
constexpr int ValueRegister = 40;
constexpr int WriteTarget = 41;
// The module family's registers, used by GetNetXRegister and WriteNetXRegister.
constexpr int ModuleValueRegister = 0x30000;
constexpr int ModuleWriteTarget = 0x40000;
constexpr int Slave = 1;  // the motor's address, which Configure selects

// Passes only when the call succeeded and returned exactly the device's value. For example, ok
// with 202 where 303 is held gives "succeeded with 202, the device holds 303".
AssertionResult Got(bool ok, int64_t got, int64_t expected) {
  if (ok && got == expected) return AssertionSuccess();
  return AssertionFailure() << (ok ? "succeeded" : "failed") << " with " << got << ", the device holds "
                            << expected;
}

// n bytes counting up from a start that the seed gives.
std::vector<uint8_t> Pattern(size_t n, int32_t seed) { return wuxtest::Sequence(n, static_cast<uint8_t>(seed * 7)); }

// Copies the bytes under key while inside With. operator[] creates an empty entry for a missing
// key, so an unset blob reads as empty.
std::vector<uint8_t> Blob(Rig& r, const std::string& key) {
  return r.dev.With([&](DeviceState& s) { return s.Blobs[key]; });
}

// The comma expression gives the lambda an int result, as the other With lambdas return a value.
void SetBlob(Rig& r, const std::string& key, std::vector<uint8_t> bytes) {
  r.dev.With([&](DeviceState& s) { return s.Blobs[key] = std::move(bytes), 0; });
}

// Only the register that the ModuleRegisters read looks at is changed.
void SetModuleRegister(Rig& r, int32_t value) {
  r.dev.With([&](DeviceState& s) { return s.ModuleRegisters[ModuleValueRegister] = value; });
}

bool SafeMode(Rig& r) {
  return r.dev.With([](DeviceState& s) { return s.SafeMode; });
}

// Installs a default-constructed handler of type H on the device.
template <class H>
void Add(Rig& r) {
  r.dev.AddHandler(std::make_unique<H>());
}

// The set step for families whose read plants its own value, so there is nothing to store in the
// device.
void NoValue(Rig&, int32_t) {}
void SetRegister(Rig& r, int32_t value) { r.dev.SetRegister(ValueRegister, value); }

// Entries follow Family's field order: name, serial, udp, prepare, set, read, write, then
// modbusUdp and lateMs where they differ from the defaults.
const std::vector<Family> kFamilies = {
    {"NativeRetrying", true, true, Add<wuxsim::NativeHandler>, SetRegister,
     [](Rig& r, int32_t expected) {
       int32_t v = 0;
       const bool ok = r.lib.GetRegister(255, ValueRegister, &v) == 1;
       return Got(ok, v, expected);
     },
     [](Rig& r) { return r.lib.PutRegister(255, WriteTarget, 7) == 1; }},
    {"NativeSingle", true, true, Add<wuxsim::NativeHandler>, SetRegister,
     [](Rig& r, int32_t expected) {
       // ReadRegister returns the value itself, so 0 counts as failure. The values the test sets,
       // 101 to 606, are never zero.
       const int32_t v = r.lib.ReadRegister(255, ValueRegister);
       return Got(v != 0, v, expected);
     },
     [](Rig& r) { return r.lib.WriteRegister(255, WriteTarget, 7) == 1; }},
    {"DeviceCommands", true, true, Add<wuxsim::CommandHandler>, NoValue,
     [](Rig& r, int32_t) {
       // Both the export's result and the device's flag are checked, so a reply taken from an
       // earlier request cannot pass. The expected value is unused.
       if (r.lib.cmd_entersafemode() != 1 || !SafeMode(r)) return AssertionFailure() << "safe mode not entered";
       if (r.lib.cmd_exitsafemode() != 1 || SafeMode(r)) return AssertionFailure() << "safe mode not left";
       return AssertionSuccess();
     },
     [](Rig& r) { return r.lib.cmd_write_flash() == 1; }},
    {"ModuleRegisters", true, true, Add<wuxsim::ModuleHandler>, SetModuleRegister,
     [](Rig& r, int32_t expected) {
       int32_t v = 0;
       const bool ok = r.lib.GetNetXRegister(ModuleValueRegister, &v) == 1;
       return Got(ok, v, expected);
     },
     [](Rig& r) { return r.lib.WriteNetXRegister(ModuleWriteTarget, 7) == 1; }},
    {"EplcCommand", true, true, Add<wuxsim::EplcHandler>, NoValue,
     [](Rig& r, int32_t expected) {
       // The command is taken from the value, so each round sends another command: 202 gives 10 +
       // 2 = 12, and 303 gives 10 + 103 = 113. The result stays in 10 to 209, which fits a byte
       // and never equals the write's command 2.
       const unsigned command = 10 + static_cast<unsigned>(expected) % 200;
       const bool ok = r.lib.Put_ePLC_cmd(command) == 1;
       const std::vector<uint8_t> ran = Blob(r, wuxsim::EplcHandler::CommandsKey);
       // An empty command list reports -1, which no command equals.
       return Got(ok, ran.empty() ? -1 : ran.back(), command);
     },
     [](Rig& r) { return r.lib.Put_ePLC_cmd(2) == 1; }},
    {"EplcProgram", true, true, Add<wuxsim::EplcHandler>, NoValue,
     [](Rig& r, int32_t expected) {
       const std::vector<uint8_t> program = Pattern(200, expected);  // each call a program of its own
       const int result = r.lib.Put_ePLC(program.data(), 200);
       std::vector<uint8_t> held = Blob(r, wuxsim::EplcHandler::ProgramKey);
       // Trimmed or zero-padded to 200 bytes, so only the span just sent is compared.
       held.resize(program.size());
       if (result == 200 && held == program) return AssertionSuccess();
       return AssertionFailure() << "Put_ePLC gave " << result
                                 << (held == program ? "" : " and the motor holds another program");
     },
     [](Rig& r) {
       const std::vector<uint8_t> program = Pattern(10, 3);
       return r.lib.Put_ePLC(program.data(), 10) == 10;
     }},
    {"FlashBlocks", true, false,
     [](Rig& r) {
       Add<wuxsim::NativeHandler>(r);
       Add<wuxsim::FlashBlockHandler>(r);
     },
     [](Rig& r, int32_t value) { SetBlob(r, wuxsim::FlashBlockHandler::FlashKey, Pattern(256, value)); },
     [](Rig& r, int32_t expected) {
       std::vector<uint8_t> dest(256, 0);
       // Two blocks fill 256 bytes here, and the write asks for one block into 128 bytes.
       const int result = r.lib.Get_FlashDataBlocks(255, 0, 2, dest.data());
       // For 202, Pattern starts at 202 * 7 mod 256 = 134 and counts up, wrapping at 256.
       if (result == 1 && dest == Pattern(256, expected)) return AssertionSuccess();
       return AssertionFailure() << "Get_FlashDataBlocks gave " << result << " and other bytes";
     },
     [](Rig& r) {
       std::vector<uint8_t> dest(128, 0);
       return r.lib.Get_FlashDataBlocks(255, 0, 1, dest.data()) == 1;
     }},
    {"ModuleInfo", true, false, Add<wuxsim::FlashBlockHandler>,
     [](Rig& r, int32_t value) {
       // Stored low byte first. The read rebuilds info0 | info1 << 8 and compares it with expected
       // & 0xFFFF, so 303 (0x12F) is stored as 0x2F, 0x01.
       SetBlob(r, wuxsim::FlashBlockHandler::ModuleInfoKey,
               {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
     },
     [](Rig& r, int32_t expected) {
       uint8_t info0 = 0, info1 = 0;
       const bool ok = r.lib.GetModuleInfo(&info0, &info1) == 1;
       return Got(ok, info0 | info1 << 8, expected & 0xFFFF);
     },
     [](Rig& r) {
       uint8_t info0 = 0, info1 = 0;
       return r.lib.GetModuleInfo(&info0, &info1) == 1;
     }},
    {"ModbusRtu", true, false, Add<wuxsim::ModbusHandler>, SetRegister,
     [](Rig& r, int32_t expected) {
       // Modbus RTU uses the motor's address, not 255, and 0 again counts as failure.
       const int32_t v = r.lib.ReadRegisterModBus(Slave, ValueRegister);
       return Got(v != 0, v, expected);
     },
     [](Rig& r) { return r.lib.WriteRegisterModBus(Slave, WriteTarget, 7) == 1; }},
    {"ModbusUdp", false, true, Add<wuxsim::ModbusHandler>, SetRegister,
     [](Rig& r, int32_t expected) {
       int32_t v = 0;
       // UDP only, with modbusUdp set, so the rig links over port 502 instead of the native port.
       const bool ok = r.lib.ReadRegisterModBusTCP(ValueRegister, &v) == 1;
       return Got(ok, v, expected);
     },
     [](Rig& r) { return r.lib.WriteRegisterModBusTCP(WriteTarget, 7) == 1; }, true},
    {"DataBlockUpload", true, false,
     [](Rig& r) {
       Add<wuxsim::ModbusHandler>(r);
       Add<wuxsim::UploadHandler>(r);
     },
     [](Rig& r, int32_t value) { SetBlob(r, wuxsim::UploadHandler::BlocksKey, Pattern(1024, value)); },
     [](Rig& r, int32_t expected) {
       std::vector<uint8_t> dest(1024, 0);
       // One data block fills the 1024-byte buffer.
       const int result = r.lib.GetDataBlocks(0, 1, dest.data());
       if (result == 1 && dest == Pattern(1024, expected)) return AssertionSuccess();
       return AssertionFailure() << "GetDataBlocks gave " << result << " and other bytes";
     },
     [](Rig& r) {
       std::vector<uint8_t> dest(1024, 0);
       return r.lib.GetDataBlocks(0, 1, dest.data()) == 1;
     }},
    {"IoLink", true, true,
     [](Rig& r) { r.iolink = r.dev.AddHandler<wuxsim::IolinkHandler>(); },
     [](Rig& r, int32_t value) {
       // The status is cut to one byte, and the read compares with expected & 0xFF, so 303 becomes
       // 47.
       r.dev.With([&](DeviceState&) { return r.iolink->SetStatus(static_cast<uint8_t>(value)), 0; });
     },
     [](Rig& r, int32_t expected) {
       int status = -1;
       const bool ok = r.lib.IolinkMasterWakeUp(&status) == 1;
       return Got(ok, status, expected & 0xFF);
     },
     [](Rig& r) {
       int status = -1;
       return r.lib.IolinkMasterWakeUp(&status) == 1;
     }},
    {"WifiAt", true, false,
     [](Rig& r) {
       // A canned reply lets the write succeed. The AtModule is shared with the handler, so
       // answers changed later reach it. This family runs on serial only and is late by 1500 ms
       // instead of 700.
       r.at->Answers["AT+UWSET=1"] = "\r\nOK\r\n";
       r.dev.AddHandler(std::make_unique<wuxsim::AtModuleHandler>(r.at));
     },
     [](Rig& r, int32_t value) {
       r.dev.With([&](DeviceState&) {
         // For 202 the answer is "\r\n+UWVAL:0,202\r\nOK\r\n", and the read must return the text
         // "202".
         return r.at->Answers["AT+UWVAL=0"] = "\r\n+UWVAL:0," + std::to_string(value) + "\r\nOK\r\n", 0;
       });
     },
     [](Rig& r, int32_t expected) {
       std::string value;
       const bool ok = r.lib.GetAT(L"UWVAL", L"0", &value) == 1;
       if (ok && value == std::to_string(expected)) return AssertionSuccess();
       return AssertionFailure() << (ok ? "succeeded" : "failed") << " with \"" << value << "\"";
     },
     [](Rig& r) {
       std::vector<std::string> reply;
       return r.lib.SendAT(L"UWSET", L"1", &reply) == 1;
     },
     false, 1500},
};

}  // namespace

// Returns the one static table, so the family indexes held by cells stay valid for the whole run.
const std::vector<Family>& Families() { return kFamilies; }

}  // namespace staletest
