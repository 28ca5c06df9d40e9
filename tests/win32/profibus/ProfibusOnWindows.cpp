#include "tests/win32/profibus/ProfibusOnWindows.h"

#include <thread>

namespace profi_win {

void ComLib::Load(const std::wstring& path) {
  Dll = std::make_unique<wuxwin::Library>(path);
  SetDllPath = Dll->Get<decltype(SetDllPath)>("SetDllPath");
  ConfigureProfibus = Dll->Get<decltype(ConfigureProfibus)>("ConfigureProfibus");
  OpenProfiConnection = Dll->Get<decltype(OpenProfiConnection)>("OpenProfiConnection");
  CloseProfiConnection = Dll->Get<decltype(CloseProfiConnection)>("CloseProfiConnection");
  ReadProfiBusData = Dll->Get<decltype(ReadProfiBusData)>("ReadProfiBusData");
  WriteProfiBusData = Dll->Get<decltype(WriteProfiBusData)>("WriteProfiBusData");
  ReadProfiBusRegister = Dll->Get<decltype(ReadProfiBusRegister)>("ReadProfiBusRegister");
  WriteProfiBusRegister = Dll->Get<decltype(WriteProfiBusRegister)>("WriteProfiBusRegister");
}

void SimDriver::Load(const std::wstring& folder) {
  Dll = std::make_unique<wuxwin::Library>(folder + L"\\prof_dp.dll");
  SetFn = Dll->Get<ProfDpSimSetFn>("ProfDpSimSet");
  GetFn = Dll->Get<ProfDpSimGetFn>("ProfDpSimGet");
  SetInputFn = Dll->Get<ProfDpSimSetInputFn>("ProfDpSimSetInput");
  PortNameFn = Dll->Get<ProfDpSimPortNameFn>("ProfDpSimPortName");
  LastOutputFn = Dll->Get<ProfDpSimRecordFn>("ProfDpSimLastOutput");
  LastCommandFn = Dll->Get<ProfDpSimRecordFn>("ProfDpSimLastCommand");
  RegisterFn = Dll->Get<ProfDpSimRegisterFn>("ProfDpSimRegister");
  SetRegisterFn = Dll->Get<ProfDpSimSetRegisterFn>("ProfDpSimSetRegister");
  UnloadReportFn = Dll->Get<ProfDpSimUnloadReportFn>("ProfDpSimUnloadReport");
}

// Starts at -1, so a failed lookup, already reported as a failure, returns -1 rather than an unset
// value.
int64_t SimDriver::Get(const char* name) {
  int64_t value = -1;
  EXPECT_EQ(GetFn(name, &value), 0) << name;
  return value;
}

// Zero-filled so the result is an empty string if the driver writes nothing into the buffer.
std::string SimDriver::PortName() {
  char buffer[64] = {};
  PortNameFn(buffer, sizeof buffer);
  return buffer;
}

// The record is zero-filled first, so any byte the function leaves unwritten comes back as 0.
TProfiSlaveRecord SimDriver::Record(ProfDpSimRecordFn fn) {
  TProfiSlaveRecord r{};
  EXPECT_EQ(fn(r.Bytes), 0);
  return r;
}

int32_t SimDriver::Register(int reg) {
  int32_t value = 0;
  EXPECT_EQ(RegisterFn(reg, &value), 0) << "register " << reg;
  return value;
}

void ProfibusTest::LoadBoth(const std::wstring& driverDir) {
  ASSERT_NO_THROW(Driver.Load(driverDir));
  ASSERT_NO_THROW(Lib.Load(kComLibPath));
  ASSERT_EQ(Lib.SetDllPath(Ansi(driverDir).c_str()), 1);
  ASSERT_EQ(Lib.ConfigureProfibus(3, 7), 1);
}

void ProfibusTest::TearDown() {
  // Only when the library was loaded: a set-up that failed before Lib.Load leaves Dll empty and
  // every exported pointer null.
  if (Lib.Dll) {
    Lib.CloseProfiConnection();
    TProfiSlaveRecord probe{};
    // Polls for up to 2000 ms and ignores the outcome, so the unload below still happens if the
    // worker never becomes idle.
    WaitFor([&] { return Lib.WriteProfiBusData(&probe) == -2; }, 2000);
  }
  Lib.Unload();
  Driver.Unload();
}

void ProfibusTest::ExpectIdleSoon() {
  // The worker passes from the close to idle in one turn; the short wait
  // first keeps the probe from finding it on the way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TProfiSlaveRecord probe{};
  EXPECT_TRUE(WaitFor([&] { return Lib.WriteProfiBusData(&probe) == -2; }, 2000));
}

}  // namespace profi_win
