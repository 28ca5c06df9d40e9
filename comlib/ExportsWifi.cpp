// Exports of the Wi-Fi module's AT commands, the IO-Link wake-up and the
// network scan. Each tests the instance, refuses a missing transport and null
// output pointers with 0 before any I/O, and maps the operation's result. A
// failure that throws (a port that cannot be opened, a refused time-out
// setting, a failed send, a scan socket error) gives 0.
#include <string>
#include <vector>

#include "comlib/WorkerExport.h"
#include "comlib/Wux_Com_control.h"
#include "platform/AnsiString.h"

int __stdcall EnterATMode(void) {
  return OnWorker(0, [] {
    return TheWorker->EnterATMode() ? 1 : 0;
  });
}

int __stdcall SendAT(std::wstring Command, std::wstring Value, std::vector<AnsiString>* Reply) {
  return OnWorker(0, [&] {
    if (Reply == nullptr) return 0;
    return TheWorker->SendAT(Command, Value, Reply) ? 1 : 0;
  });
}

int __stdcall GetAT(std::wstring Command, std::wstring Argument, std::string* Reply) {
  return OnWorker(0, [&] {
    if (Reply == nullptr) return 0;
    return TheWorker->GetAT(Command, Argument, Reply) ? 1 : 0;
  });
}

int __stdcall GetATStatus(std::wstring Command, std::wstring Argument, std::vector<AnsiString>* Reply) {
  return OnWorker(0, [&] {
    if (Reply == nullptr) return 0;
    return TheWorker->GetATStatus(Command, Argument, Reply) ? 1 : 0;
  });
}

int __stdcall GetAPStatus(std::string* Reply, int* StationCount) {
  return OnWorker(0, [&] {
    if (Reply == nullptr || StationCount == nullptr) return 0;
    return TheWorker->GetAPStatus(Reply, StationCount) ? 1 : 0;
  });
}

int __stdcall GetWifiScan(std::vector<AnsiString>* Lines) {
  return OnWorker(0, [&] {
    if (Lines == nullptr) return 0;
    return TheWorker->GetWifiScan(Lines) ? 1 : 0;
  });
}

int __stdcall SaveATReset(bool Restart) {
  return OnWorker(0, [&] {
    return TheWorker->SaveATReset(Restart) ? 1 : 0;
  });
}

int __stdcall ExitPassThrough(void) {
  return OnWorker(0, [] {
    return TheWorker->ExitPassThrough() ? 1 : 0;
  });
}

int __stdcall scan_network(std::vector<std::wstring>* Found) {
  return OnWorker(0, [&] {
    if (Found == nullptr) return 0;
    if (TheWorker->Transport == nullptr) {
      // Nothing to scan with: no device found, and no stale entries either.
      Found->clear();
      return 0;
    }
    return TheWorker->ScanNetwork(Found);
  });
}

int __stdcall IolinkMasterWakeUp(int* Reply) {
  return OnWorker(0, [&] {
    // Without a transport there is no link to wake a master on.
    if (TheWorker->Transport == nullptr) return 0;
    if (Reply == nullptr) return 0;
    return TheWorker->IolinkWakeUp(Reply);
  });
}
