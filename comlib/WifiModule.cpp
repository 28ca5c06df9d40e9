// Operations of the Wi-Fi module built on the AT channel: the Wi-Fi scan,
// the access-point station list, save-and-restart and the exit from
// pass-through mode.
#include <string>
#include <string_view>
#include <vector>

#include "comlib/TWuxCom.h"
#include "comlib/WifiText.h"
#include "platform/Clock.h"
#include "transport/TSerCom.h"

namespace {

constexpr int FixedTimeoutMs = 1000;
constexpr uint32_t BetweenCommandsPauseMs = 50;
constexpr uint32_t ScanReplyPauseMs = 200;
// After the module confirmed both commands, how long (from the restart
// command on) its restart report is awaited.
constexpr uint32_t StartupWaitMs = 5000;

// Constant data, not string objects: a call still in flight at process exit
// sends them after the library's static objects are gone.
constexpr std::string_view ScanCommand = "AT+UWSCAN\r";
constexpr std::string_view StoreCommand = "AT&W\r";
constexpr std::string_view PowerOffCommand = "AT+CPWROFF\r";
constexpr std::string_view LeavePassThrough = "#Disable uart01 mirror";

// The text after the first ',' of text, or the whole text when there is none.
std::string AfterComma(const std::string& text) {
  const size_t comma = text.find(',');
  return comma == std::string::npos ? text : text.substr(comma + 1);
}

}  // namespace

bool TWuxCom::GetWifiScan(std::vector<std::string>* Lines) {
  if (Transport == nullptr) return false;
  try {
    std::vector<std::string> scratch;
    SendAT(L"UWSCA", L"0,4", &scratch);
    ATPause(BetweenCommandsPauseMs);
    SendAT(L"UWAPCA", L"0,4", &scratch);
    ATPause(BetweenCommandsPauseMs);
    ATSendLine(ScanCommand, FixedTimeoutMs);
  } catch (...) {
    PortRuleClose();
    throw;
  }
  Transport->ReceiveAvailable();

  bool collected = false;
  std::string bytes;
  try {
    Transport->ReceiveExact(2);
    Transport->ReceiveAvailable();
    ATPause(ScanReplyPauseMs);
    ATCollectQueued(bytes, 0);
    collected = true;
    // Ends the last line also when the module's own line end has not arrived.
    bytes += "\r\n";
  } catch (const TSerErr&) {
    // Fewer than 2 bytes, or a failed read later: no scan result.
  }
  PortRuleClose();

  Lines->clear();
  if (collected) {
    for (const std::string& line : wifitext::SplitLines(bytes)) Lines->push_back(line);
  }
  return collected;
}

bool TWuxCom::GetAPStatus(std::string* Reply, int* StationCount) {
  std::string last;
  if (!RunATQuery(L"UWAPSTALIST", L"", &last, true)) return false;

  std::string rest = AfterComma(last);
  const size_t comma = rest.find(',');
  *Reply = comma == std::string::npos ? rest : rest.substr(0, comma);
  rest = AfterComma(rest);
  *StationCount = wifitext::StrToIntDef(rest, 0);
  return true;
}

bool TWuxCom::SaveATReset(bool Restart) {
  if (Transport == nullptr) return false;
  ATSendLine(StoreCommand, FixedTimeoutMs);
  try {
    // One exchange of two commands: the reply to the first is kept.
    if (!Transport->PortOpen) Transport->Open();
    Transport->ReceiveAvailable();
    ATWrite(PowerOffCommand);
  } catch (...) {
    PortRuleClose();
    throw;
  }
  if (!Restart) {
    PortRuleClose();
    return false;
  }

  const uint32_t start = platform::GetTickCount();
  std::string bytes;
  try {
    Transport->ReceiveExact(8);
    Transport->ReceiveAvailable();
    ATCollectUntilSilence(bytes);
  } catch (const TSerErr&) {
    // Too few bytes: the module did not answer.
  }
  // Both commands confirmed: wait on for the module's restart report.
  bool confirmed = wifitext::CountLines(bytes, "OK") >= 2;
  while (confirmed && !wifitext::HasStartupLine(bytes)) {
    while (ATTakeByte(bytes)) {
    }
    if (wifitext::HasStartupLine(bytes) || platform::GetTickCount() - start >= StartupWaitMs) break;
    try {
      Transport->ReceiveExact(1);
    } catch (const TSerErr&) {
      // Silent for one read time-out; the deadline decides.
    }
    Transport->ReceiveAvailable();
  }
  PortRuleClose();
  return confirmed && wifitext::HasStartupLine(bytes);
}

bool TWuxCom::ExitPassThrough() {
  if (Transport == nullptr) return false;
  try {
    ATOpenIfClosed(FixedTimeoutMs);
    Transport->DiscardInput();
    ATWrite(LeavePassThrough);
    return true;
  } catch (...) {
    return false;
  }
}
