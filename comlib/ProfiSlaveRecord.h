#pragma once
// The 1312-byte record exchanged with the PROFIBUS DP driver, and the driver's
// entry points bound by name from prof_dp.dll.
#include <cstdint>
#include <cstring>

#include "comlib/Wux_Com_control.h"  // TProfiSlaveRecord, which callers see too
#include "platform/Stdcall.h"
#include "platform/Thread.h"

static_assert(sizeof(TProfiSlaveRecord) == 1312);

// Places in the record.
namespace ProfiRecord {
constexpr unsigned OutputLength = 521;  // number of output bytes that follow
constexpr unsigned OutputData = 522;    // output bytes sent by DPWriteSlaveData
constexpr unsigned Handshake = 529;     // output byte 8
constexpr unsigned InputLength = 778;   // number of input bytes that follow
constexpr unsigned InputData = 779;     // input bytes delivered by DPReadSlaveData
constexpr unsigned Status = 786;        // input byte 8: the slave's status byte
// Bits and fault codes of the status byte.
constexpr uint8_t StatusWriteAcknowledged = 0x80;
constexpr uint8_t StatusReadReady = 0x40;
constexpr uint8_t StatusCodeMask = 0x0F;  // 4 and 6-15 are faults

// Copies the length byte at `lengthAt` and that many bytes after it.
inline void CopyCounted(TProfiSlaveRecord& to, const TProfiSlaveRecord& from, unsigned lengthAt) {
  const uint8_t n = from.Bytes[lengthAt];
  to.Bytes[lengthAt] = n;
  std::memcpy(to.Bytes + lengthAt + 1, from.Bytes + lengthAt + 1, n);
}
}  // namespace ProfiRecord

// The driver fills this record in DPGetAsyncResult: a 32-bit kind at byte 0
// and a 32-bit status at byte 8, both little-endian.
struct TProfiAsyncResult {
  uint8_t Bytes[1324];
};
static_assert(sizeof(TProfiAsyncResult) == 1324);

// Entry points of the driver, all __stdcall with 32-bit results. The slave is
// the low byte of the slave address; the thread id is the platform's
// (platform::GetCurrentThreadId) and the message id one from
// RegisterWindowMessageW.
typedef int32_t(__stdcall* TDPInit)(int32_t Board, const char* PortName);
typedef int32_t(__stdcall* TDPExit)();
typedef int32_t(__stdcall* TDPSetUserMsg)(int32_t Board, platform::TThreadId ThreadId, uint32_t Message,
                                          int32_t Mask);
typedef int32_t(__stdcall* TDPEnableCommThread)(int32_t Enable);
typedef int32_t(__stdcall* TDPOpenSlave)(uint8_t Slave, TProfiSlaveRecord* Record, int32_t Mode);
typedef int32_t(__stdcall* TDPGetAsyncResult)(TProfiAsyncResult* Result);
typedef int32_t(__stdcall* TDPReadSlaveData)(uint8_t Slave, TProfiSlaveRecord* Record, int32_t Mode);
typedef int32_t(__stdcall* TDPWriteSlaveData)(uint8_t Slave, TProfiSlaveRecord* Record);

// Entry points of the driver, in binding order; null until bound.
struct ProfiDriverApi {
  TDPInit DPInit = nullptr;
  TDPExit DPExit = nullptr;
  TDPSetUserMsg DPSetUserMsg = nullptr;
  TDPEnableCommThread DPEnableCommThread = nullptr;
  TDPOpenSlave DPOpenSlave = nullptr;
  TDPGetAsyncResult DPGetAsyncResult = nullptr;
  TDPReadSlaveData DPReadSlaveData = nullptr;
  TDPWriteSlaveData DPWriteSlaveData = nullptr;
};
