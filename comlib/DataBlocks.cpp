// Upload of 1024-byte data blocks over Modbus RTU framing: a start code in
// the control register, a status read, a header request (user function 100)
// and then each block (user function 102), up to five attempts per block.
// The user-function frames are slave, function, a 16-bit length of what
// follows up to the CRC, those bytes, CRC-16 low byte first.
#include <cstring>

#include "comlib/TWuxCom.h"
#include "transport/TSerCom.h"

namespace {

constexpr uint32_t HeaderRequestSize = 13;
constexpr uint32_t HeaderReplySize = 15;
constexpr uint32_t BlockRequestSize = 8;
constexpr uint32_t BlockReplyHeader = 7;
constexpr uint8_t HeaderRequestFlag = 0x80;

}  // namespace

int TWuxCom::UploadSlave() const { return TargetAddress == 255 ? 254 : TargetAddress; }

int TWuxCom::StartBlockUpload() {
  return WriteModbusRtu(UploadSlave(), RegUploadControl, UploadStartCode);
}

int TWuxCom::ReadUploadStatus() {
  try {
    ReadModbusRtu(UploadSlave(), RegUploadStatus);  // the value is not used
  } catch (...) {
    return -1;
  }
  return 1;
}

int TWuxCom::RequestUploadHeader(int Request) {
  uint8_t* tx = BlockTxBuffer.get();
  uint8_t* rx = BlockRxBuffer.get();
  try {
    tx[0] = static_cast<uint8_t>(UploadSlave());
    tx[1] = FnUploadHeader;
    tx[2] = 0x00;
    tx[3] = 0x07;
    tx[4] = static_cast<uint8_t>(Request | HeaderRequestFlag);
    std::memset(tx + 5, 0, 6);
    PutModbusCrc(tx, 11);
    PortRuleOpen();
    SendBytes(tx, HeaderRequestSize);
    // Length, status and echo of the reply are only exchanged, not acted on.
    ReceiveBytes(rx, HeaderReplySize);
  } catch (...) {
    return -1;
  }
  return 1;
}

int TWuxCom::ReadUploadBlock(int Block) {
  uint8_t* tx = BlockTxBuffer.get();
  uint8_t* rx = BlockRxBuffer.get();
  try {
    tx[0] = static_cast<uint8_t>(UploadSlave());
    tx[1] = FnUploadBlock;
    tx[2] = 0x00;
    tx[3] = 0x02;
    tx[4] = static_cast<uint8_t>(Block >> 8);
    tx[5] = static_cast<uint8_t>(Block);
    PutModbusCrc(tx, 6);
    PortRuleOpen();
    SendBytes(tx, BlockRequestSize);

    ReceiveBytes(rx, BlockReplyHeader);
    // The data bytes are awaited one at a time.
    for (int i = 0; i < UploadBlockSize; ++i) ReceiveBytes(rx + BlockReplyHeader + i, 1);
    uint8_t crcBytes[2];
    ReceiveBytes(crcBytes, 2);  // low byte first
    const uint16_t crc = static_cast<uint16_t>(crcBytes[0] | crcBytes[1] << 8);
    return ModbusCrc16(rx, BlockReplyHeader + UploadBlockSize) == crc ? 1 : -1;
  } catch (...) {
    return -1;
  }
}

int TWuxCom::UploadDataBlocks(int Request, int BlockCount, uint8_t* Dest) {
  // A negative count never ends the block loop, and blocks cannot land in a
  // missing buffer: both are refused before anything is sent.
  if (BlockCount < 0 || (BlockCount > 0 && Dest == nullptr)) return -1;
  if (Transport == nullptr) return -1;

  // An exception from the start write's re-open passes to the caller.
  if (StartBlockUpload() != 1) return -1;
  int result = ReadUploadStatus();
  if (result != 1) return -1;
  RequestUploadHeader(Request);  // its outcome does not stop the upload

  int block = 0;
  int attemptsLeft = UploadAttempts;
  while (block != BlockCount && attemptsLeft > 0) {
    result = ReadUploadBlock(block);
    if (result < 1) {
      --attemptsLeft;
      continue;
    }
    std::memcpy(Dest + static_cast<size_t>(block) * UploadBlockSize,
                BlockRxBuffer.get() + BlockReplyHeader, UploadBlockSize);
    ++block;
    attemptsLeft = UploadAttempts;
  }
  return result;
}
