#pragma once
// The 1312-byte record exchanged with the PROFIBUS DP driver, and the driver's
// entry points bound by name from prof_dp.dll.
#include <cstdint>

struct TProfiSlaveRecord {
  uint8_t Bytes[1312];
};
static_assert(sizeof(TProfiSlaveRecord) == 1312);

// Entry points of the driver, in binding order. The signatures are completed
// with the PROFIBUS worker.
struct ProfiDriverApi {
  void* DPInit = nullptr;
  void* DPExit = nullptr;
  void* DPSetUserMsg = nullptr;
  void* DPEnableCommThread = nullptr;
  void* DPOpenSlave = nullptr;
  void* DPGetAsyncResult = nullptr;
  void* DPReadSlaveData = nullptr;
  void* DPWriteSlaveData = nullptr;
};
