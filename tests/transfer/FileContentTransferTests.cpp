// What a transfer sends is what its own file holds, nothing more: corrupt
// payloads fail before anything is sent, a file without entries sends no
// registers and no program of an earlier file, the held IP values go out in
// the flash step one by one, and only a regular file is a setup file. Each
// case through wTransferFile of the loader library loaded with dlopen, over
// UDP to the simulated motor, with every request that reached the motor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>

#include "tests/qvmgen/QvmWriter.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/SocketFile.h"
#include "tests/transfer/TestMotor.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

constexpr int32_t ParamsNotLoadable = static_cast<int32_t>(0x80000004u);

// Every request that reached the motor, one line each: the protocol and its
// kind, and for register requests the register and a written value.
std::vector<std::string> Traffic(TestMotor& motor) {
  std::vector<std::string> out;
  for (const auto& r : motor.Device.Requests()) {
    std::string line = r.Protocol + " " + r.Kind;
    if (r.Protocol == "native" || r.Protocol == "module") {
      char reg[40];
      std::snprintf(reg, sizeof reg, " 0x%llx", static_cast<unsigned long long>(r.Register));
      line += reg;
      if (r.Kind == "write") {
        line += '=';
        line += std::to_string(static_cast<int32_t>(r.Value));
      }
    }
    out.push_back(line);
  }
  return out;
}

// A setup file's text: the header of a motor type 80 file for the module,
// then the lines given.
std::string FileText(const std::string& module, const std::vector<std::string>& lines) {
  qvmgen::QvmFile file;
  file.ModuleType = module;
  file.WithControlSetup = false;
  std::string text = qvmgen::QvmText(file);
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ControlSetup(const std::string& value) { return "ControlSetup =" + value; }

const std::string RecordText = "20;5;1.0;4;0;31;4294967295;21;6;1.0;4;0;31;4294967295";

// The compressed record text with one byte changed in its middle: the
// stream's checksum no longer holds.
std::string CorruptZlib() {
  std::string compressed = qvmgen::ZlibCompress(RecordText);
  compressed[compressed.size() / 2] = static_cast<char>(compressed[compressed.size() / 2] ^ 0x55);
  return qvmgen::EncodeCompressed(compressed);
}

// One byte 0x80 inside the Base64 text: decoding stops there, and what
// came before is not a whole zlib stream.
std::string CorruptBase64() {
  std::string value = qvmgen::EncodeControlSetup(RecordText);
  value.insert(value.size() / 2, "\x80");
  return value;
}

// The compressed bytes as UTF-8 with a malformed sequence in front.
std::string CorruptUtf8() {
  return qvmgen::Base64Encode("\xC3\x28" + qvmgen::Cp1252ToUtf8(qvmgen::ZlibCompress(RecordText)));
}

struct ContentCase {
  const char* name;
  std::string before;  // a file transferred first, in the same process ("" for none)
  std::string file;
  bool flash;
  int32_t result;
  std::vector<std::string> traffic;  // of the second transfer only
};
void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }

// The first file of the cases that transfer one first: two registers and
// an ePLC program.
const std::string FirstFile =
    FileText("0", {ControlSetup(qvmgen::EncodeControlSetup(RecordText)), "eplc_binary =AQIDBAUGBwgJCg=="});

// IP values in host order (least significant byte first in the address).
constexpr int32_t Mask = 0x00FFFFFF;                           // 255.255.255.0
constexpr int32_t Gateway = static_cast<int32_t>(0xFE08007Fu);  // 127.0.8.254
std::string IpRecords(bool withAddress) {
  std::string text = "262144;" + std::to_string(Mask) + ";1.0;4;0;31;4294967295;327680;" +
                     std::to_string(Gateway) + ";1.0;4;0;31;4294967295";
  if (withAddress) text = "196608;0;1.0;4;0;31;4294967295;" + text;
  return qvmgen::EncodeControlSetup(text);
}
const std::vector<std::string> MaskAndGatewayFlashed = {
    "module read 0x40000",
    "module read 0x50000",
    "command entersafemode",
    "native read 0xca",  // flash check register 202, before
    "module write 0x40000=" + std::to_string(static_cast<int32_t>(0xFFFFFF00)),
    "module write 0x50000=" + std::to_string(0x7F0008FE),
    "module write 0x2000000=16",
    "command entersafemode",
    "command writeflash",
    "native read 0xca"};
std::vector<std::string> WithAddressRead(std::vector<std::string> traffic) {
  traffic.insert(traffic.begin(), "module read 0x30000");
  return traffic;
}

const std::vector<std::string> NothingSent = {};
const std::vector<std::string> SafeModeOnly = {"command entersafemode", "command exitsafemode"};

const ContentCase ContentCases[] = {
    {"CorruptBase64", "", FileText("0", {ControlSetup(CorruptBase64())}), false, ParamsNotLoadable, NothingSent},
    {"CorruptZlib", "", FileText("0", {ControlSetup(CorruptZlib())}), false, ParamsNotLoadable, NothingSent},
    {"CorruptUtf8", "", FileText("0", {ControlSetup(CorruptUtf8())}), false, ParamsNotLoadable, NothingSent},
    {"SixTokens", "", FileText("0", {ControlSetup(qvmgen::EncodeControlSetup("20;5;1.0;4;0;31"))}), false,
     ParamsNotLoadable, NothingSent},
    {"EightTokens", "", FileText("0", {ControlSetup(qvmgen::EncodeControlSetup(";20;5;1.0;4;0;31;1"))}), false,
     ParamsNotLoadable, NothingSent},
    // A corrupt file after a good one sends neither file's registers.
    {"CorruptAfterAGoodFile", FirstFile, FileText("0", {ControlSetup(CorruptZlib())}), true, ParamsNotLoadable,
     NothingSent},
    // The corrupt entry decides even after a good entry and the program.
    {"GoodEntryThenCorruptOne", "",
     FileText("0", {ControlSetup(qvmgen::EncodeControlSetup(RecordText)), "eplc_binary =AQID",
                    ControlSetup(CorruptBase64())}),
     false, ParamsNotLoadable, NothingSent},
    {"EmptyPayload", "", FileText("0", {ControlSetup("")}), false, 1, SafeModeOnly},
    {"EmptyRecordText", "", FileText("0", {ControlSetup(qvmgen::EncodeControlSetup(""))}), false, 1, SafeModeOnly},
    {"NoEntriesAfterAFirstFile", FirstFile, FileText("0", {}), false, 1, SafeModeOnly},
    {"EmptyEntriesAfterAFirstFile", FirstFile, FileText("0", {ControlSetup(""), "eplc_binary ="}), false, 1,
     SafeModeOnly},
    // Over UDP the mask and gateway wait for the flash step, which writes
    // them without an address and stays on the link it has.
    {"FlashWithOnlyMaskAndGateway", "", FileText("52", {ControlSetup(IpRecords(false))}), true, 1,
     MaskAndGatewayFlashed},
    // An address of 0.0.0.0 is none: the module would be unreachable.
    {"FlashWithAddressZero", "", FileText("52", {ControlSetup(IpRecords(true))}), true, 1,
     WithAddressRead(MaskAndGatewayFlashed)},
};

class FileContent : public ::testing::TestWithParam<ContentCase> {
 protected:
  FileContent() : motor(TestMotor::Link::Udp, wuxtest::OwnUdpAddress("127.8", 100)), libs(LoadLibraries()) {
    libs.SetComDLL(libs.Com);
  }
  void Connect() {
    motor.Start();
    ASSERT_EQ(libs.ConfigureEthernet(Wide(wuxtest::OwnUdpAddress("127.8", 100)), L""), 1);
  }
  int Transfer(const std::string& text, bool flash, const std::string& name = "setup.qvm") {
    WriteFile(dir / name, text);
    return libs.wTransferFile(Wide(dir / name), flash, false);
  }
  TempDir dir;
  TestMotor motor;
  Libraries libs;
};

TEST_P(FileContent, SendsOnlyWhatItsOwnFileHolds) {
  const ContentCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  if (!c.before.empty()) {
    ASSERT_EQ(Transfer(c.before, false, "first.qvm"), 1);
  }
  motor.Device.ClearRequests();
  EXPECT_EQ(Transfer(c.file, c.flash), c.result);
  EXPECT_EQ(Traffic(motor), c.traffic);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileContent, ::testing::ValuesIn(ContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The held values outlive the transfer that held them: a later flash
// transfer of a file without IP registers writes them again.
TEST_F(FileContent, HeldValuesOfAnEarlierTransferAreWrittenByALaterFlash) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_EQ(Transfer(FileText("52", {ControlSetup(IpRecords(false))}), false), 1);
  motor.Device.ClearRequests();
  EXPECT_EQ(Transfer(FileText("52", {}), true), 1);
  std::vector<std::string> expected = MaskAndGatewayFlashed;
  expected.erase(expected.begin(), expected.begin() + 2);  // nothing to read
  EXPECT_EQ(Traffic(motor), expected);
}

// Only a regular file is a setup file: anything else is not found, at
// once, and nothing reaches the motor.
TEST_F(FileContent, OnlyARegularFileIsASetupFile) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  motor.Device.ClearRequests();
  const std::string fifo = dir / "fifo.qvm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir / "socket.qvm";
  const wuxtest::SocketFile socketFile(socketPath);
  ASSERT_TRUE(socketFile.Bound());
  const std::string link = dir / "zero.qvm";
  std::filesystem::create_symlink("/dev/zero", link);

  for (const std::string& path : {fifo, socketPath, std::string("/dev/null"), std::string("/dev/zero"), link,
                                  dir.Path()}) {
    auto transfer = std::async(std::launch::async, [&] { return libs.wTransferFile(Wide(path), true, false); });
    if (transfer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << path << " blocks the transfer";
      // A reader waiting on the FIFO ends once a writer has come and gone.
      close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(transfer.get(), 2) << path;
  }
  EXPECT_EQ(Traffic(motor), NothingSent);

  // A link to a regular file is followed.
  const std::string good = dir / "good.qvm";
  WriteFile(good, FileText("0", {}));
  std::filesystem::create_symlink(good, dir / "good-link.qvm");
  EXPECT_EQ(libs.wTransferFile(Wide(dir / "good-link.qvm"), false, false), 1);
}

// A file beyond 64 MiB is refused before it is read; one of exactly 64 MiB
// is read.
TEST_F(FileContent, FilesBeyond64MiBAreRefusedUnread) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  constexpr size_t Limit = 64u * 1024 * 1024;
  std::string text = FileText("0", {ControlSetup(qvmgen::EncodeControlSetup(RecordText))});
  text += std::string(Limit - text.size() - 2, ';') + "\r\n";
  ASSERT_EQ(text.size(), Limit);
  EXPECT_EQ(Transfer(text, false), 1);
  EXPECT_EQ(motor.Device.Register(20), 5);
  motor.Device.ClearRequests();
  // One byte more, and a file whose content would pass as well: refused
  // with the code for parameters that cannot be loaded.
  EXPECT_EQ(Transfer(text + "\n", false), ParamsNotLoadable);
  EXPECT_EQ(Traffic(motor), NothingSent);
}

// The console program ends a corrupt file's transfer with 128 plus the
// header code, and the motor sees the link poll alone.
using ConsoleProgramCorruptFile = ProgramFolder;

TEST_F(ConsoleProgramCorruptFile, EndsWith132AndWritesNothing) {
  TestMotor motor(TestMotor::Link::Pty, dir / "com/COM4");
  WriteFile(dir / "setup.qvm", FileText("0", {ControlSetup(CorruptZlib())}));
  motor.Start();
  const ProgramRun run = Run({"setup.qvm", "4", "1"});
  motor.Device.Stop();
  EXPECT_EQ(run.Status, 132) << run.Output;
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: -2147483644 : Failed");
  EXPECT_EQ(Traffic(motor), (std::vector<std::string>{"native read 0x1"}));
}

}  // namespace
}  // namespace transfer_test
