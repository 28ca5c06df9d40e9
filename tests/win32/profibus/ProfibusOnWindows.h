#pragma once
// The communication library loaded as a Windows program loads it, the
// stand-in driver prof_dp.dll of a folder loaded by the same path beside it
// for its control functions (the same module as the one the library's worker
// thread loads: Windows keeps one module per path), and small helpers.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comlib/ProfiSlaveRecord.h"
#include "tests/profibus/driver/ProfDpControl.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/Library.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/Text.h"

namespace profi_win {

// The build's folders of the driver's builds, as Windows paths.
inline const std::wstring kDriverDir = wuxwin::WindowsPath(PROF_DP_DIR);
inline const std::wstring kNoAsyncDriverDir = wuxwin::WindowsPath(PROF_DP_NO_ASYNC_DIR);
inline const std::wstring kComLibPath = wuxwin::WindowsPath(WUX_BIN_DIR "/Wux_Com_control.dll");

using wuxtest::MsSince;
using wuxtest::WaitFor;
using wuxwin::Ansi;  // a path as SetDllPath takes it

// The communication library's PROFIBUS exports, bound by name.
struct ComLib {
  std::unique_ptr<wuxwin::Library> Dll;
  decltype(&::SetDllPath) SetDllPath = nullptr;
  decltype(&::ConfigureProfibus) ConfigureProfibus = nullptr;
  decltype(&::OpenProfiConnection) OpenProfiConnection = nullptr;
  decltype(&::CloseProfiConnection) CloseProfiConnection = nullptr;
  decltype(&::ReadProfiBusData) ReadProfiBusData = nullptr;
  decltype(&::WriteProfiBusData) WriteProfiBusData = nullptr;
  decltype(&::ReadProfiBusRegister) ReadProfiBusRegister = nullptr;
  decltype(&::WriteProfiBusRegister) WriteProfiBusRegister = nullptr;

  void Load(const std::wstring& path);
  void Unload() { Dll.reset(); }
};

// The stand-in driver's control functions (ProfDpControl.h).
struct SimDriver {
  std::unique_ptr<wuxwin::Library> Dll;
  ProfDpSimSetFn SetFn = nullptr;
  ProfDpSimGetFn GetFn = nullptr;
  ProfDpSimSetInputFn SetInputFn = nullptr;
  ProfDpSimPortNameFn PortNameFn = nullptr;
  ProfDpSimRecordFn LastOutputFn = nullptr;
  ProfDpSimRecordFn LastCommandFn = nullptr;
  ProfDpSimRegisterFn RegisterFn = nullptr;
  ProfDpSimSetRegisterFn SetRegisterFn = nullptr;
  ProfDpSimUnloadReportFn UnloadReportFn = nullptr;

  // prof_dp.dll of the folder.
  void Load(const std::wstring& folder);
  void Unload() { Dll.reset(); }

  void Set(const char* name, int64_t value) { ASSERT_EQ(SetFn(name, value), 0) << name; }
  int64_t Get(const char* name);
  std::string PortName();
  TProfiSlaveRecord Record(ProfDpSimRecordFn fn);
  int32_t Register(int reg);
};

// The library and the stand-in driver of one folder, set up for slave 7 on
// COM3.
class ProfibusTest : public ::testing::Test {
 protected:
  void LoadBoth(const std::wstring& driverDir);
  void SetUp() override { LoadBoth(kDriverDir); }
  // Closed and idle first, so that the unload unloads the library and its
  // drivers (an unload while the worker is busy leaves them loaded), and
  // the next test in the same process starts afresh.
  void TearDown() override;
  // Idle again after a close or a failure: a data write is refused with -2.
  void ExpectIdleSoon();

  ComLib Lib;
  SimDriver Driver;
};

class ProfibusConnected : public ProfibusTest {
 protected:
  void SetUp() override {
    ProfibusTest::SetUp();
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  }
};

}  // namespace profi_win
