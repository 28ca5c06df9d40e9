#pragma once
// The communication library loaded with dlopen as a program loads it, the
// stand-in driver prof_dp.so opened beside it for its control functions, and
// small helpers for waiting.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "comlib/ProfiSlaveRecord.h"
#include "tests/profibus/driver/ProfDpControl.h"
#include "tests/support/ComLibrary.h"
#include "tests/support/Timing.h"

namespace profibus_test {

inline const std::string kComLibPath = wuxtest::ComLibraryPath();
inline const std::string kDriverDir = PROF_DP_DIR;
inline const std::string kNoAsyncDriverDir = PROF_DP_NO_ASYNC_DIR;

template <typename Fn>
Fn Sym(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// The communication library with every export bound by name; Load and
// Unload are the test's own steps.
using ComLib = wuxtest::ComLibrary;

// The stand-in driver's control functions (ProfDpControl.h).
struct SimDriver {
  void* Handle = nullptr;
  ProfDpSimSetFn SetFn = nullptr;
  ProfDpSimGetFn GetFn = nullptr;
  ProfDpSimSetInputFn SetInputFn = nullptr;
  ProfDpSimPortNameFn PortNameFn = nullptr;
  ProfDpSimRecordFn OpenRecordFn = nullptr;
  ProfDpSimRecordFn LastOutputFn = nullptr;
  ProfDpSimRecordFn LastCommandFn = nullptr;
  ProfDpSimRegisterFn RegisterFn = nullptr;
  ProfDpSimSetRegisterFn SetRegisterFn = nullptr;
  ProfDpSimUnloadReportFn UnloadReportFn = nullptr;

  bool Load(const std::string& folder) {
    Handle = dlopen((folder + "/prof_dp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return false;
    SetFn = Sym<ProfDpSimSetFn>(Handle, "ProfDpSimSet");
    GetFn = Sym<ProfDpSimGetFn>(Handle, "ProfDpSimGet");
    SetInputFn = Sym<ProfDpSimSetInputFn>(Handle, "ProfDpSimSetInput");
    PortNameFn = Sym<ProfDpSimPortNameFn>(Handle, "ProfDpSimPortName");
    OpenRecordFn = Sym<ProfDpSimRecordFn>(Handle, "ProfDpSimOpenRecord");
    LastOutputFn = Sym<ProfDpSimRecordFn>(Handle, "ProfDpSimLastOutput");
    LastCommandFn = Sym<ProfDpSimRecordFn>(Handle, "ProfDpSimLastCommand");
    RegisterFn = Sym<ProfDpSimRegisterFn>(Handle, "ProfDpSimRegister");
    SetRegisterFn = Sym<ProfDpSimSetRegisterFn>(Handle, "ProfDpSimSetRegister");
    UnloadReportFn = Sym<ProfDpSimUnloadReportFn>(Handle, "ProfDpSimUnloadReport");
    return SetFn && GetFn && SetInputFn && PortNameFn && OpenRecordFn && LastOutputFn &&
           LastCommandFn && RegisterFn && SetRegisterFn && UnloadReportFn;
  }
  void Unload() {
    if (Handle != nullptr) dlclose(Handle);
    Handle = nullptr;
  }

  void Set(const char* name, int64_t value) { ASSERT_EQ(SetFn(name, value), 0) << name; }
  int64_t Get(const char* name) {
    int64_t value = -1;
    EXPECT_EQ(GetFn(name, &value), 0) << name;
    return value;
  }
  std::string PortName() {
    char buffer[64] = {};
    PortNameFn(buffer, sizeof buffer);
    return buffer;
  }
  TProfiSlaveRecord Record(ProfDpSimRecordFn fn) {
    TProfiSlaveRecord r{};
    EXPECT_EQ(fn(r.Bytes), 0);
    return r;
  }
  int32_t Register(int reg) {
    int32_t value = 0;
    EXPECT_EQ(RegisterFn(reg, &value), 0) << "register " << reg;
    return value;
  }
};

using wuxtest::MsSince;
using wuxtest::WaitFor;

// The library and the stand-in driver from `driverDir`, set up for slave 7
// on COM3.
class ProfibusTest : public ::testing::Test {
 protected:
  void LoadBoth(const std::string& driverDir) {
    ASSERT_TRUE(Driver.Load(driverDir)) << dlerror();
    ASSERT_TRUE(Lib.Load(kComLibPath)) << Lib.Error();
    ASSERT_EQ(Lib.SetDllPath(driverDir.c_str()), 1);
    ASSERT_EQ(Lib.ConfigureProfibus(3, 7), 1);
  }
  void SetUp() override { LoadBoth(kDriverDir); }
  void TearDown() override {
    Lib.Unload();
    Driver.Unload();
  }

  // The worker is idle again after a close or a failure: a data write is then
  // refused at once with -2. The worker passes from the close to idle in one
  // turn; the short wait first keeps the probe from finding it on the way.
  void ExpectIdleSoon() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TProfiSlaveRecord probe{};
    EXPECT_TRUE(WaitFor([&] { return Lib.WriteProfiBusData(&probe) == -2; }, 2000));
  }

  // Closes the connection and waits until the driver was told (DPExit).
  void CloseAndWait() {
    const int64_t exits = Driver.Get("DPExit");
    ASSERT_EQ(Lib.CloseProfiConnection(), 1);
    ASSERT_TRUE(WaitFor([&] { return Driver.Get("DPExit") == exits + 1; }, 2000));
  }

  ComLib Lib;
  SimDriver Driver;
};

}  // namespace profibus_test
