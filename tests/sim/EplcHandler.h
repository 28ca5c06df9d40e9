#pragma once
// The motor's side of the ePLC commands and the program download, in both
// command families (0x61/0x62 and 0x91/0x92):
//   command  F F F A ~A 01 FE C ~C AA AA
//            answered F F F 00 FF L ~L (L data pairs) AA AA, L = 8 normally
//   block    D D D A ~A n+1 ~(n+1) k ~k (n data pairs) AA AA
//            acknowledged 11 11 11
// Command 7 starts a new program: the blocks that follow are appended to the
// blob ProgramKey as they arrive (padding included), and their numbers must
// run 0, 1, ... (wrapping after 255); a block out of sequence is answered
// 11 11 12. Every command number is appended to the blob CommandsKey. Frames
// for another address are taken off the line and not answered.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class EplcHandler : public ProtocolHandler {
 public:
  std::string Name() const override { return "eplc"; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // Knobs (change them under the device's lock).
  // This block of the current download (counted from 0 since command 7) is
  // answered 11 11 12.
  int RefuseBlock = -1;
  // Data bytes in a command reply.
  int ReplyDataBytes = 8;

  static constexpr const char* ProgramKey = "eplc_program";
  static constexpr const char* CommandsKey = "eplc_commands";
  // Record kinds: "command" (Value: the command number) and "block"
  // (Value: the block number byte, Width: the data bytes it carried).
  static std::vector<uint8_t> CommandReply(uint8_t family, uint8_t command, int dataBytes);

 private:
  int blocksInDownload_ = 0;
};

}  // namespace wuxsim
