/*
 * Builds the scene shared by the transfer tests: the file, the motor's preset values, the expected
 * request log and the end-state checks. These parts depend on each other, because the logged reads
 * carry the preset values (256, 65535), and register 21's written value comes from its preset.
 */
#include "tests/win32/transfer/TransferScene.h"

#include <gtest/gtest.h>

#include "tests/win32/transfer/SetupFiles.h"

namespace wintransfer {

namespace {

std::vector<uint8_t> Program() {
  std::vector<uint8_t> bytes;
  // 200 bytes of i*7+3 cut to 8 bits (i = 40 gives 283, stored as 27), so the program needs two
  // 128-byte blocks.
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
  return bytes;
}

}  // namespace

const std::string LinkPoll = "native read 255 1 0 0";

qvmgen::QvmFile SceneFile() {
  // Only bits 8 to 15 of register 21 change: 0xFFFF with 0xFF00 cleared and 0x1200 set gives
  // 0x12FF, which is 4863.
  qvmgen::QvmFile file = File("80", "0", {Rec(20, 5), Rec(21, 0x1200, 8, 15, 0xFF00), Rec(100, -7)});
  file.Eplc = Program();
  return file;
}

void PresetSceneMotor(wuxwin::RemoteMotor& motor) {
  motor.SetRegister(20, 256);
  motor.SetRegister(21, 0xFFFF);
}

std::vector<std::string> SceneSteps(bool flash) {
  std::vector<std::string> steps = {
      "native read 255 20 256 0",
      "native read 255 21 65535 0",
      "native read 255 100 0 0",
      "command entersafemode 255 0 0 0",
      "native write 255 100 -7 4",
      "native write 255 20 5 4",
      "native write 255 21 4863 4",  // 0xFFFF with bits 8-15 replaced by 0x12
      // ePLC download: stop, new program, two blocks, start, stop.
      "eplc command 255 0 2 0",
      "eplc command 255 0 7 0",
      "eplc block 255 0 0 128",
      "eplc block 255 0 1 128",
      "eplc command 255 0 1 0",
      "eplc command 255 0 2 0",
  };
  // After a flash save the motor stays in safe mode; otherwise it leaves it, as ExpectSceneResult
  // checks.
  if (flash) {
    for (const char* step : {"native read 255 202 0 0", "command entersafemode 255 0 0 0",
                             "command writeflash 255 0 0 0", "native read 255 202 0 0"}) {
      steps.push_back(step);
    }
  } else {
    steps.push_back("command exitsafemode 255 0 0 0");
  }
  return steps;
}

void ExpectSceneResult(wuxwin::RemoteMotor& motor, bool flash) {
  EXPECT_EQ(motor.Register(20), 5);
  EXPECT_EQ(motor.Register(21), 0x12FF);
  EXPECT_EQ(motor.Register(100), -7);
  EXPECT_EQ(motor.SafeMode(), flash);
  // The flash_saves blob holds 1,0,0,0 after the single writeflash and stays empty without one.
  const std::vector<uint8_t> saves = flash ? std::vector<uint8_t>{1, 0, 0, 0} : std::vector<uint8_t>{};
  EXPECT_EQ(motor.Blob("flash_saves"), saves);
  // The last block is padded to 128 bytes.
  const std::vector<uint8_t> program = motor.Blob("eplc_program");
  const std::vector<uint8_t> sent = Program();
  // Two blocks of 128 bytes make 256; only the first 200 bytes are compared, and the padding is
  // not checked.
  ASSERT_EQ(program.size(), 256u);
  EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + 200), sent);
}

}  // namespace wintransfer
