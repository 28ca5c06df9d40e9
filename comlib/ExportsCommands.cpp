// Exports of the device commands and the ePLC program: each tests the
// instance, applies its guard and forwards to the worker.
#include "comlib/TWuxCom.h"
#include "comlib/Wux_Com_control.h"

int __stdcall cmd_entersafemode(void) {
  if (!TheWorker) return 0;
  return TheWorker->EnterSafeMode();
}

int __stdcall cmd_exitsafemode(void) {
  if (!TheWorker) return 0;
  return TheWorker->ExitSafeMode();
}

int __stdcall cmd_write_flash(void) {
  if (!TheWorker) return 0;
  return TheWorker->WriteFlash();
}

// May let a TSerErr pass from the re-open between two runs.
int __stdcall cmd_set_defaults(void) {
  if (!TheWorker) return 0;
  return TheWorker->SetDefaults();
}

int __stdcall cmd_reset(void) {
  if (!TheWorker) return 0;
  return TheWorker->ResetDevice();
}

// Length on success, else 0. A port that cannot be re-opened around the
// download passes its TSerErr on.
int __stdcall Put_ePLC(const uint8_t* Data, int Length) {
  if (!TheWorker) return 0;
  if (Data == nullptr) return 0;
  return TheWorker->Put_ePLC(Data, Length);
}

int __stdcall Put_ePLC_cmd(unsigned Command) {
  if (!TheWorker) return 0;
  if (Command >= 256) return -1;
  return TheWorker->SendEplcCommand(Command);
}
