// SetDllPath to another folder between two opens: the next open loads that
// folder's driver and closes the one started before (DPExit stops its
// communication thread). Every driver library loaded stays loaded until the
// communication library is unloaded, which closes the current one and frees
// them all. Two copies of the stand-in in two folders are two distinct
// libraries, each with its own simulated slave.
#include <filesystem>
#include <map>
#include <string>

#include "tests/profibus/ProfibusFixture.h"
#include "tests/support/TempDir.h"

namespace profibus_test {
namespace {

namespace fs = std::filesystem;

// What one driver has been through when the last open has connected.
struct DriverCounts {
  int64_t inits;
  int64_t exits;
  int64_t commThreadRunning;
};

struct SwitchCase {
  const char* name;
  std::string opens;  // the folders, 'A' or 'B', of the opens one after the other
  DriverCounts a, b;
  std::string reportA, reportB;  // each driver's report when it is unloaded
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class DriverFolderSwitch : public ProfibusTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B"}) {
      fs::create_directories(dir / name);
      fs::copy_file(kDriverDir + "/prof_dp.so", dir / name + "/prof_dp.so");
    }
    ASSERT_TRUE(DriverB.Load(dir / "B")) << dlerror();
    LoadBoth(dir / "A");  // Driver is A's
  }
  void TearDown() override {
    ProfibusTest::TearDown();
    DriverB.Unload();
  }

  std::string Folder(char name) { return dir / std::string(1, name); }
  void ExpectCounts(SimDriver& driver, const DriverCounts& want) {
    EXPECT_EQ(driver.Get("DPInit"), want.inits);
    EXPECT_EQ(driver.Get("DPExit"), want.exits);
    EXPECT_EQ(driver.Get("CommThreadRunning"), want.commThreadRunning);
  }

  wuxtest::TempDir dir{"wux_profi_switch_"};
  SimDriver DriverB;
};

TEST_P(DriverFolderSwitch, ClosesTheDriverStartedBeforeAndFreesEveryDriverAtUnload) {
  const SwitchCase& c = GetParam();
  for (char folder : c.opens) {
    ASSERT_EQ(Lib.SetDllPath(Folder(folder).c_str()), 1);
    ASSERT_EQ(Lib.OpenProfiConnection(), 14) << "open with " << folder;
  }
  {
    SCOPED_TRACE("driver A");
    ExpectCounts(Driver, c.a);
  }
  {
    SCOPED_TRACE("driver B");
    ExpectCounts(DriverB, c.b);
  }
  // The data calls reach the last folder's slave only.
  SimDriver& current = c.opens.back() == 'A' ? Driver : DriverB;
  SimDriver& other = c.opens.back() == 'A' ? DriverB : Driver;
  ASSERT_EQ(Lib.WriteProfiBusRegister(5, 55), 1);
  EXPECT_EQ(current.Register(5), 55);
  int32_t untouched = 0;
  EXPECT_EQ(other.RegisterFn(5, &untouched), -1);

  // Only the library holds the drivers now.
  const std::map<char, std::string> reports{{'A', dir / "A.txt"}, {'B', dir / "B.txt"}};
  ASSERT_EQ(Driver.UnloadReportFn(reports.at('A').c_str()), 0);
  ASSERT_EQ(DriverB.UnloadReportFn(reports.at('B').c_str()), 0);
  Driver.Unload();
  DriverB.Unload();
  Lib.Unload();

  EXPECT_EQ(UnloadReportLine(reports.at('A')), c.reportA) << "driver A (empty: not unloaded)";
  EXPECT_EQ(UnloadReportLine(reports.at('B')), c.reportB) << "driver B (empty: not unloaded)";
  for (char name : {'A', 'B'}) {
    const std::string path = Folder(name) + "/prof_dp.so";
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "driver " << name << " still loaded";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DriverFolderSwitch,
    ::testing::Values(
        SwitchCase{"AThenB", "AB", {1, 1, 0}, {1, 0, 1}, "DPExit 1 CommThreadRunning 0", "DPExit 1 CommThreadRunning 0"},
        // Back to a driver loaded before: the same library, started again.
        SwitchCase{"AThenBThenA", "ABA", {2, 1, 1}, {1, 1, 0}, "DPExit 2 CommThreadRunning 0",
                   "DPExit 1 CommThreadRunning 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace profibus_test
