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
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"

namespace profibus_test {

inline const std::string kComLibPath = wuxtest::ComLibraryPath();
inline const std::string kDriverDir = PROF_DP_DIR;
inline const std::string kNoAsyncDriverDir = PROF_DP_NO_ASYNC_DIR;

// The communication library with every export bound by name; Load and
// Unload are the test's own steps.
using ComLib = wuxtest::ComLibrary;

// The stand-in driver's control functions (ProfDpControl.h): member, type,
// exported name.
#define WUX_PROF_DP_SIM_CONTROLS(X)                                                         \
  X(SetFn, ProfDpSimSetFn, ProfDpSimSet) X(GetFn, ProfDpSimGetFn, ProfDpSimGet)            \
  X(SetInputFn, ProfDpSimSetInputFn, ProfDpSimSetInput)                                     \
  X(PortNameFn, ProfDpSimPortNameFn, ProfDpSimPortName)                                     \
  X(OpenRecordFn, ProfDpSimRecordFn, ProfDpSimOpenRecord)                                   \
  X(LastOutputFn, ProfDpSimRecordFn, ProfDpSimLastOutput)                                   \
  X(LastCommandFn, ProfDpSimRecordFn, ProfDpSimLastCommand)                                 \
  X(RegisterFn, ProfDpSimRegisterFn, ProfDpSimRegister)                                     \
  X(SetRegisterFn, ProfDpSimSetRegisterFn, ProfDpSimSetRegister)                            \
  X(UnloadReportFn, ProfDpSimUnloadReportFn, ProfDpSimUnloadReport)

struct SimDriver {
  void* Handle = nullptr;
#define WUX_DECLARE_CONTROL(member, type, name) type member = nullptr;
  WUX_PROF_DP_SIM_CONTROLS(WUX_DECLARE_CONTROL)
#undef WUX_DECLARE_CONTROL

  // False when the driver cannot be loaded or lacks a control function.
  bool Load(const std::string& folder) {
    Handle = dlopen((folder + "/prof_dp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return false;
    bool all = true;
#define WUX_BIND_CONTROL(member, type, name) \
  member = reinterpret_cast<type>(dlsym(Handle, #name));  \
  all = all && member != nullptr;
    WUX_PROF_DP_SIM_CONTROLS(WUX_BIND_CONTROL)
#undef WUX_BIND_CONTROL
    return all;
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

// The line the stand-in writes to its report file when it is unloaded
// ("DPExit <count> CommThreadRunning <0|1>"); empty when it never was.
inline std::string UnloadReportLine(const std::string& path) {
  const std::string text = wuxtest::ReadFile(path);
  return text.substr(0, text.find('\n'));
}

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
  // The connection is closed and the worker left to settle first: the
  // library keeps itself loaded while its worker may be inside the driver,
  // and the next test of the same process must find it unloaded.
  void TearDown() override {
    if (Lib.Loaded() && !workerStopped) {
      Lib.CloseProfiConnection();
      TProfiSlaveRecord probe{};
      WaitFor([&] { return Lib.WriteProfiBusData(&probe) == -2; }, 5000);
    }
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
  // Set by a test that stopped the worker thread (CloseAll): nothing settles.
  bool workerStopped = false;
};

// With the connection to the slave open.
class ConnectedSlave : public ProfibusTest {
 protected:
  void SetUp() override {
    ProfibusTest::SetUp();
    ASSERT_EQ(Lib.OpenProfiConnection(), 14);
  }
};

}  // namespace profibus_test
