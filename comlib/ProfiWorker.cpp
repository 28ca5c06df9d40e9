#include "comlib/TWuxCom.h"
#include "platform/Clock.h"

void TWuxCom::Execute() {
  try {
    while (!Terminated()) {
      const int state = WorkerState.load();
      switch (state) {
        default:
          platform::Sleep(100);
          break;
      }
    }
  } catch (...) {
    // The thread ends; the detach path must not wait for it in vain.
    WorkerFinished.exchange(true);
    return;
  }
  WorkerFinished.exchange(true);
}
