#pragma once
// The motor's side of the data-block upload's user functions, framed like
// Modbus RTU (slave, function, 16-bit length of what follows up to the CRC,
// those bytes, CRC-16 low byte first), on the serial line or in datagrams:
//   header  S 64 00 07 R 00*6 CRC     answered S 64 00 09 00 00 R N_hi N_lo 00*4 CRC
//           (15 bytes; N the number of blocks the blob holds)
//   block   S 66 00 02 i_hi i_lo CRC  answered S 66 04 03 i_hi i_lo 00,
//           the 1024 bytes of block i, CRC (1033 bytes)
// Block i is bytes 1024 i .. 1024 i + 1023 of the blob BlocksKey, 0 past its
// end. The start code and the status register are plain Modbus registers
// (ModbusHandler). Frames for another slave than the device address, or with
// a bad CRC, are not answered. Records: protocol "upload", kinds "header"
// (Value: request byte 4) and "block" (Value: the block number).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class UploadHandler : public ProtocolHandler {
 public:
  std::string Name() const override { return "upload"; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // Knobs (change them under the device's lock).
  // Block number -> how many more of its replies go out with a broken CRC.
  std::map<int, int> FailBlock;
  // The header reply goes out with a broken CRC.
  bool BadHeaderCrc = false;
  // The header request is taken but not answered.
  bool SilentHeader = false;

  static constexpr const char* BlocksKey = "upload_blocks";
  static constexpr size_t BlockSize = 1024;
};

}  // namespace wuxsim
