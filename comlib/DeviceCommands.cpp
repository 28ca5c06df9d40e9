// Device commands without data: enter and leave safe mode, save to flash,
// restore the defaults, and the reset that sends nothing. Each frame command
// is one exchange without retry; the defaults sequence is built from them and
// from the 32-bit register write.
#include "comlib/TWuxCom.h"
#include "platform/Clock.h"
#include "transport/TSerCom.h"

// C C C, the address pair, 0xAA 0xAA; the answer is the acknowledgement.
int TWuxCom::SendCommandFrame(uint8_t Command) {
  if (Transport == nullptr) return 0;
  int result = 0;
  try {
    PortRuleOpen();
    PutFrameStart(Command, static_cast<uint8_t>(TargetAddress));
    PutFrameEnd();
    TakeAcknowledgement();
    result = 1;
  } catch (...) {
    result = 0;
  }
  PortRuleClose();
  return result;
}

int TWuxCom::EnterSafeMode() { return SendCommandFrame(CmdEnterSafeMode); }

int TWuxCom::ExitSafeMode() { return SendCommandFrame(CmdExitSafeMode); }

int TWuxCom::WriteFlash() { return SendCommandFrame(CmdWriteFlash); }

int TWuxCom::SetDefaults() {
  if (Transport == nullptr) return 0;
  int retries = DefaultsRetries;
  for (;;) {
    // One run: only the safe-mode acknowledgement and the second write decide
    // it; the first write may fail without consequence.
    bool done = false;
    try {
      PortRuleOpen();
      if (EnterSafeMode() != 0) {
        platform::Sleep(DefaultsPauseMs);
        WriteReg(TargetAddress, RegSetDefaults, SetDefaultsValue);
        platform::Sleep(DefaultsPauseMs);
        if (WriteReg(TargetAddress, RegSetDefaults, SetDefaultsValue) != 0) {
          platform::Sleep(DefaultsPauseMs);
          ExitSafeMode();
          done = true;
        }
      }
    } catch (...) {
      done = false;
    }
    if (done) {
      PortRuleClose();
      return 1;
    }

    // A failed run always tells the motor to leave safe mode.
    platform::Sleep(DefaultsPauseMs);
    ReopenAfterFailure();
    ExitSafeMode();
    if (retries == 0) {
      PortRuleClose();
      return 0;
    }
    --retries;
    PortRuleClose();
  }
}

int TWuxCom::ResetDevice() { return 1; }
