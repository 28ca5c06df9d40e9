// Exports of the flash-block read, the module information and the PROFIBUS
// data read: each tests the instance, applies its guard and forwards to the
// worker; a failure that throws gives 0.
#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"

int __stdcall Get_FlashDataBlocks(int Address, int StartOffset, int BlockCount, uint8_t* Dest) {
  return OnWorker(0, [&] {
    if (Dest == nullptr || BlockCount == 0) return -1;
    return TheWorker->ReadFlashBlocks(Address, StartOffset, BlockCount, Dest);
  });
}

// Always asks the module at address 255.
int __stdcall GetModuleInfo(uint8_t* Info0, uint8_t* Info1) {
  return OnWorker(0, [&] {
    return TheWorker->ReadModuleInfo(255, Info0, Info1);
  });
}

// 1 whatever the read gave: a failed read shows only as an unchanged Dest.
int __stdcall GetProfiData(uint8_t* Dest) {
  return OnWorker(0, [&] {
    TheWorker->ReadProfiData(Dest);
    return 1;
  });
}
