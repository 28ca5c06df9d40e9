// The console program at the edges of its checks: the highest port number
// still in range, a folder given as the setup file, which the program's own
// check lets through and the transfer reports as not found, and the exit
// status of the highest header code.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/Device.h"
#include "tests/transfer/TransferFixture.h"

namespace transfer_test {
namespace {

using CliEdge = ProgramFolder;

TEST_F(CliEdge, Port255PassesTheRangeCheck) {
  const ProgramRun run = Run({"setup.qvm", "255"});
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 2u) << run.Output;
  EXPECT_EQ(lines[lines.size() - 2], "Could not open port: COM255");
  EXPECT_EQ(lines.back(), "Port COM255 is " + (dir / "com/COM255") + ": no such device");
  EXPECT_EQ(run.Status, 253);
}

// Port 0 connects nothing; the loader finds no file of that name: 2.
TEST_F(CliEdge, FolderPassesTheFileCheck) {
  std::filesystem::create_directory(dir / "sets");
  const ProgramRun run = Run({"sets", "0"});
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 2u) << run.Output;
  EXPECT_EQ(lines[lines.size() - 2], "Transfering file... Please wait ");
  EXPECT_EQ(lines.back(), "Transfer finished, retuncode: 2 : Failed");
  EXPECT_EQ(run.Status, 2);
}

// A file that is not for online mode: header code 8, status 128 + 8.
TEST_F(CliEdge, HighestHeaderCodeKeepsItsFlagInTheStatus) {
  wuxsim::Device motor;
  motor.AddPty(dir / "com/COM4");
  motor.Start();
  SetupFile file = File("80", "0", {{20, 5}});
  file.KelvarVersion = "1.09.021";  // the first version whose files state their mode
  std::string text = ReadFile(WriteSetupFile(dir / "offline.qvm", file));
  text.replace(text.find("[OnlineMode: Yes]"), 17, "[OnlineMode: No]");
  WriteFile(dir / "offline.qvm", text);
  const ProgramRun run = Run({"offline.qvm", "4"});
  EXPECT_EQ(run.Lines().back(), "Transfer finished, retuncode: -2147483640 : Failed") << run.Output;
  EXPECT_EQ(run.Status, 136);
}

}  // namespace
}  // namespace transfer_test
