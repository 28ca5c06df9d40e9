// The same setup file transferred once by the Linux files and once by the
// Windows files under Wine, each into a fresh simulated motor set up alike:
// over a serial line by the console programs (QvmFileLoader and
// QvmFileLoader.exe), over UDP by the loader libraries (transfer_driver and
// win32_transfer_driver.exe, as the program does not connect over UDP). Both
// motors must receive the same requests byte for byte, at the same line
// speeds, answer the same bytes and end alike, and both runs must print the
// same lines.
//
// Only the low byte of the Windows program's exit code reaches Linux
// (through Wine): the whole code is checked by win32_transfer_tests. There
// a rejected file ends with 0x80000000 + its code; the Linux program ends
// with 128 + code, by design.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qvmgen/QvmWriter.h"
#include "tests/simserver/ComLink.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/TempDir.h"
#include "tests/transfer/TestMotor.h"

namespace {

using transfer_test::TestMotor;

const std::string Prefix = WUX_WINEPREFIX;
const std::string Runner = WUX_RUN_UNDER_WINE;

// Drive Z: of Wine is the Linux root.
std::string WindowsPath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

std::string Step(const wuxsim::RequestRecord& r) {
  std::ostringstream out;
  out << r.Protocol << " " << r.Kind << " " << r.Address << " " << r.Register << " " << r.Value << " width "
      << r.Width << (r.Answered ? " answered" : " unanswered");
  return out.str();
}

// The build folder's Wine prefix is made by the first run of the runner; a
// COM number can be taken in it only then.
void EnsurePrefix() {
  if (std::filesystem::exists(Prefix + "/.wux-ready")) return;
  wuxtest::RunToEnd({Runner, "--prefix", Prefix, WUX_WIN32_BIN_DIR "/QvmFileLoader.exe"});
  if (!std::filesystem::is_directory(Prefix + "/dosdevices")) throw std::runtime_error("no Wine prefix in " + Prefix);
}

// What one run left: its lines and status, and what the motor got.
struct Outcome {
  std::vector<std::string> Lines;  // without "\r"
  int Status = -1;                 // as a shell sees it
  std::vector<wuxsim::RequestRecord> Requests;
  std::vector<TestMotor::Write> Writes;  // native writes, each with its line speed
  std::string State;                     // registers, modes and requests as text
};

Outcome Collect(const wuxtest::ProgramRun& run, TestMotor& motor) {
  motor.Device.Stop();
  Outcome out;
  for (std::string line : run.Lines()) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.Lines.push_back(line);
  }
  out.Status = run.Status;
  out.Requests = motor.Device.Requests();
  out.Writes = motor.NativeWrites();
  out.State = motor.Device.DumpText();
  return out;
}

struct Case {
  const char* name;
  bool udp;
  bool flash;
  qvmgen::QvmFile (*file)();
  void (*arrange)(TestMotor& motor);
  std::vector<std::string> lastLines;  // of both runs
  int linuxStatus;
  int windowsStatus;  // the low byte of the exit code
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

qvmgen::QvmFile Base(std::vector<qvmgen::Record> records) {
  qvmgen::QvmFile file;
  file.MotorType = "80";
  file.ModuleType = "0";
  file.OnlineMode = "Yes";
  file.Records = std::move(records);
  return file;
}

qvmgen::Record Rec(uint64_t reg, int64_t value, int from = 0, int to = 31, uint64_t mask = 0xFFFFFFFF) {
  qvmgen::Record r;
  r.RegNo = reg;
  r.RegValue = value;
  r.FromBit = from;
  r.ToBit = to;
  r.BitMask = mask;
  return r;
}

// Three registers, one a bit field merged into the value read, and an ePLC
// program of two blocks.
qvmgen::QvmFile Scene() {
  qvmgen::QvmFile file = Base({Rec(20, 5), Rec(21, 0x1200, 8, 15, 0xFF00), Rec(100, -7)});
  std::vector<uint8_t> program;
  for (int i = 0; i < 200; ++i) program.push_back(static_cast<uint8_t>(i * 7 + 3));
  file.Eplc = program;
  return file;
}
void PresetScene(TestMotor& motor) {
  motor.Device.SetRegister(20, 256);
  motor.Device.SetRegister(21, 0xFFFF);
}

// The baud-rate register moves the line to 57600 and the address register
// moves every later request to address 7.
qvmgen::QvmFile LinkRegisters() { return Base({Rec(10, 9), Rec(146, 3), Rec(150, 7), Rec(200, 5)}); }

qvmgen::QvmFile WithoutKelvarLine() {
  qvmgen::QvmFile file = Scene();
  file.KelvarVersion.reset();
  return file;
}

void Nothing(TestMotor&) {}
void RefuseFlashSave(TestMotor& motor) { motor.Faults->Refused = {0x56}; }

const std::vector<std::string> Done = {"Transfering file... Please wait ", "Transfer finished, retuncode: 1 : Passed"};

const Case Cases[] = {
    {"ComPort", false, false, Scene, PresetScene, Done, 1, 1},
    {"ComPortWithFlash", false, true, Scene, PresetScene, Done, 1, 1},
    {"ComPortLinkRegisters", false, false, LinkRegisters, Nothing, Done, 1, 1},
    // Three flash saves unacknowledged: 8888, whose low byte is 184.
    {"ComPortFlashRefused", false, true, Scene, RefuseFlashSave,
     {"Transfering file... Please wait ", "Transfer finished, retuncode: 8888 : Failed"}, 184, 184},
    // Header code 2: 0x80000002, on Linux 128 + 2.
    {"ComPortRejectedFile", false, true, WithoutKelvarLine, PresetScene,
     {"Transfering file... Please wait ", "Transfer finished, retuncode: -2147483646 : Failed"}, 130, 2},
    {"Udp", true, false, Scene, PresetScene, {"connect 1", "result 1"}, 0, 0},
    {"UdpWithFlash", true, true, Scene, PresetScene, {"connect 1", "result 1"}, 0, 0},
};

class SameTransfer : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    file_ = dir_ / "setup.qvm";
    qvmgen::WriteQvm(file_, GetParam().file());
  }

  Outcome OnLinux() {
    const Case& c = GetParam();
    if (c.udp) {
      const std::string address = wuxtest::OwnAddress("1.1");
      TestMotor motor(TestMotor::Link::Udp, address);
      return Run(motor, {WUX_LINUX_TEST_BIN_DIR "/transfer_driver", WUX_LINUX_BIN_DIR, address, file_, Flag("0")});
    }
    wuxtest::TempDir com("wux_same_com_");
    TestMotor motor(TestMotor::Link::Pty, com / "COM4");
    std::vector<std::string> argv{WUX_LINUX_BIN_DIR "/QvmFileLoader", file_, "4"};
    if (c.flash) argv.push_back("1");
    return Run(motor, argv, {"WUX_COM_DIR=" + com.Path()});
  }

  Outcome OnWindows() {
    const Case& c = GetParam();
    EnsurePrefix();
    std::vector<std::string> argv{Runner, "--prefix", Prefix};
    if (c.udp) {
      const std::string address = wuxtest::OwnAddress("2.1");
      TestMotor motor(TestMotor::Link::Udp, address);
      for (const std::string& a : {std::string(WUX_WIN32_TEST_BIN_DIR "/win32_transfer_driver.exe"),
                                   WindowsPath(WUX_WIN32_BIN_DIR), address, WindowsPath(file_), Flag("0")}) {
        argv.push_back(a);
      }
      return Run(motor, argv);
    }
    // A COM number of the prefix that no other test takes meanwhile.
    const auto link = wuxsim::ComLink::TakeAny(Prefix + "/dosdevices", 10, 255);
    if (!link) throw std::runtime_error("every COM number of " + Prefix + " is taken");
    TestMotor motor(TestMotor::Link::Pty, link->LinkPath());
    for (const std::string& a : {std::string(WUX_WIN32_BIN_DIR "/QvmFileLoader.exe"), WindowsPath(file_),
                                 std::to_string(link->Number())}) {
      argv.push_back(a);
    }
    if (c.flash) argv.push_back("1");
    return Run(motor, argv);
  }

 private:
  std::string Flag(const char* off) const { return GetParam().flash ? "1" : off; }
  Outcome Run(TestMotor& motor, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    motor.Device.SetAddress(1);
    GetParam().arrange(motor);
    motor.Start();
    return Collect(wuxtest::RunToEnd(argv, env), motor);
  }

  wuxtest::TempDir dir_{"wux_same_"};
  std::string file_;
};

TEST_P(SameTransfer, SameRequestsAnswersAndResult) {
  const Case& c = GetParam();
  const Outcome linux = OnLinux();
  const Outcome windows = OnWindows();

  ASSERT_GE(linux.Lines.size(), c.lastLines.size());
  EXPECT_EQ(std::vector<std::string>(linux.Lines.end() - static_cast<long>(c.lastLines.size()), linux.Lines.end()),
            c.lastLines);
  EXPECT_EQ(windows.Lines, linux.Lines);
  EXPECT_EQ(linux.Status, c.linuxStatus);
  EXPECT_EQ(windows.Status, c.windowsStatus);

  ASSERT_FALSE(linux.Requests.empty());
  std::vector<std::string> linuxSteps, windowsSteps;
  for (const auto& r : linux.Requests) linuxSteps.push_back(Step(r));
  for (const auto& r : windows.Requests) windowsSteps.push_back(Step(r));
  ASSERT_EQ(windowsSteps, linuxSteps);
  for (size_t i = 0; i < linux.Requests.size(); ++i) {
    EXPECT_EQ(Hex(windows.Requests[i].Frame), Hex(linux.Requests[i].Frame)) << "request " << i << ": " << linuxSteps[i];
    EXPECT_EQ(Hex(windows.Requests[i].Reply), Hex(linux.Requests[i].Reply)) << "request " << i << ": " << linuxSteps[i];
  }
  EXPECT_EQ(windows.Writes, linux.Writes);
  EXPECT_EQ(windows.State, linux.State);
}

INSTANTIATE_TEST_SUITE_P(LinuxAndWindows, SameTransfer, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
