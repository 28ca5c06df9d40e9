// Exports of the device commands and the ePLC program: each tests the
// instance, applies its guard and forwards to the worker. A failure that
// throws (a port that cannot be re-opened) gives 0.
#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"

int __stdcall cmd_entersafemode(void) {
  return OnWorker(0, [] {
    return TheWorker->EnterSafeMode();
  });
}

int __stdcall cmd_exitsafemode(void) {
  return OnWorker(0, [] {
    return TheWorker->ExitSafeMode();
  });
}

int __stdcall cmd_write_flash(void) {
  return OnWorker(0, [] {
    return TheWorker->WriteFlash();
  });
}

int __stdcall cmd_set_defaults(void) {
  return OnWorker(0, [] {
    return TheWorker->SetDefaults();
  });
}

int __stdcall cmd_reset(void) {
  return OnWorker(0, [] {
    return TheWorker->ResetDevice();
  });
}

// Length on success, else 0; null Data or a negative Length sends nothing.
int __stdcall Put_ePLC(const uint8_t* Data, int Length) {
  return OnWorker(0, [&] {
    if (Data == nullptr) return 0;
    return TheWorker->Put_ePLC(Data, Length);
  });
}

int __stdcall Put_ePLC_cmd(unsigned Command) {
  return OnWorker(0, [&] {
    if (Command >= 256) return -1;
    return TheWorker->SendEplcCommand(Command);
  });
}
