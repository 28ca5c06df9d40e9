// The Wi-Fi module's AT command channel: command lines "AT+<command>[=<value>]"
// or "AT+<command>?" ended by a carriage return, replies collected byte by byte
// from the input ring, the OK test and the value lines after a ':'.
#include <string>
#include <vector>

#include "comlib/TWuxCom.h"
#include "comlib/WifiText.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "transport/TSerCom.h"

namespace {

constexpr int SendTimeoutMs = 1000;
constexpr int QueryTimeoutMs = 500;
constexpr uint32_t AfterSendPauseMs = 50;
constexpr uint32_t QueryPassPauseMs = 5;
// The escape into command mode: three '+', a guard pause, three '+' again.
constexpr uint8_t EscapeSequence[3] = {0x2B, 0x2B, 0x2B};
constexpr uint32_t EscapeGuardMs = 200;
// How long the module has to answer the escape, and how often the driver is
// polled meanwhile.
constexpr uint32_t EscapeAnswerWaitMs = 1000;
constexpr uint32_t EscapePollMs = 2;

// "AT+" Command, then "?" for a query, else "=" Argument when not empty, then CR.
std::string CommandLine(const std::wstring& command, const std::wstring& argument, bool query) {
  std::string line = "AT+" + platform::WideToAnsiLossy(command);
  if (query) {
    line += '?';
  } else if (!argument.empty()) {
    line += '=';
    line += platform::WideToAnsiLossy(argument);
  }
  line += '\r';
  return line;
}

// Characters of Command and Argument plus 4: the first wait of every exchange.
uint32_t FirstWaitCount(const std::wstring& command, const std::wstring& argument) {
  return static_cast<uint32_t>(command.size() + argument.size() + 4);
}

}  // namespace

void TWuxCom::ATPause(uint32_t Ms) {
  const uint32_t start = platform::GetTickCount();
  while (platform::GetTickCount() - start < Ms) {
  }
}

void TWuxCom::ATOpenIfClosed(int Ms) {
  if (!Transport->PortOpen) {
    Transport->Open();
    Transport->SetFixedTimeouts(Ms);
  }
}

void TWuxCom::ATWrite(std::string_view Text) {
  Transport->Write(reinterpret_cast<const uint8_t*>(Text.data()), static_cast<uint32_t>(Text.size()));
}

void TWuxCom::ATSendLine(std::string_view Line, int Ms) {
  ATOpenIfClosed(Ms);
  // What is left of an earlier reply is not the start of this one.
  Transport->DiscardInput();
  try {
    ATWrite(Line);
  } catch (...) {
    PortRuleClose();
    throw;
  }
}

bool TWuxCom::ATTakeByte(std::string& Bytes) {
  const int b = Transport->TryGetByte();
  if (b < 0) return false;
  if (b != 0) Bytes += static_cast<char>(b);
  return true;
}

void TWuxCom::ATCollectUntilSilence(std::string& Bytes) {
  try {
    while (Transport->GetInCount() > 0) {
      Transport->ReceiveExact(2);
      Transport->ReceiveAvailable();
      ATTakeByte(Bytes);
    }
  } catch (const TSerErr&) {
    // The module fell silent: the collection is complete.
  }
}

void TWuxCom::ATCollectQueued(std::string& Bytes, uint32_t PassPauseMs) {
  while (Transport->GetInCount() > 0) {
    Transport->ReceiveAvailable();
    ATTakeByte(Bytes);
    if (PassPauseMs > 0) ATPause(PassPauseMs);
  }
}

std::string TWuxCom::ATReceiveQueued(uint32_t FirstWait, uint32_t PassPauseMs) {
  std::string bytes;
  try {
    Transport->ReceiveExact(FirstWait);
    ATCollectQueued(bytes, PassPauseMs);
  } catch (const TSerErr&) {
    // Judged on what was collected so far.
  }
  return bytes;
}

bool TWuxCom::EnterATMode() {
  if (Transport == nullptr) return false;
  Transport->Open();
  Transport->DiscardInput();
  Transport->Write(EscapeSequence, sizeof EscapeSequence);
  platform::Sleep(EscapeGuardMs);
  Transport->Write(EscapeSequence, sizeof EscapeSequence);

  // Any of O, K, o, k answers the escape; line ends and other bytes are skipped.
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    const int b = Transport->TryGetByte();
    if (b == 'O' || b == 'K' || b == 'o' || b == 'k') return true;
    if (b >= 0) continue;
    if (platform::GetTickCount() - start >= EscapeAnswerWaitMs) return false;
    // The ring is empty here, so this fetches everything the driver holds.
    Transport->ReceiveAvailable();
    if (Transport->GetInCount() == 0) platform::Sleep(EscapePollMs);
  }
}

bool TWuxCom::SendAT(std::wstring Command, std::wstring Value, std::vector<std::string>* Reply) {
  if (Transport == nullptr) return false;
  const std::string line = CommandLine(Command, Value, false);

  ATSendLine(line, SendTimeoutMs);

  std::string bytes;
  try {
    Transport->ReceiveExact(FirstWaitCount(Command, Value));
    ATCollectUntilSilence(bytes);
  } catch (const TSerErr&) {
    // Nothing came: the reply stays empty.
  }
  PortRuleClose();

  const bool accepted = wifitext::HasLine(bytes, "OK");
  Reply->push_back(bytes);
  return accepted;
}

bool TWuxCom::RunATQuery(std::wstring Command, std::wstring Argument, std::string* Reply, bool Query) {
  if (Transport == nullptr) return false;
  const std::string line = CommandLine(Command, Argument, Query);

  ATSendLine(line, QueryTimeoutMs);
  ATPause(AfterSendPauseMs);
  const std::string bytes = ATReceiveQueued(FirstWaitCount(Command, Argument), QueryPassPauseMs);
  PortRuleClose();

  if (!wifitext::HasOk(bytes)) return false;
  // The value repeats the argument and its separator first: drop them.
  const size_t dropped = Argument.size() + 1;
  for (const std::string& value : wifitext::ValueLines(bytes)) {
    *Reply = value.size() > dropped ? value.substr(dropped) : std::string();
  }
  return true;
}

bool TWuxCom::GetAT(std::wstring Command, std::wstring Argument, std::string* Reply) {
  return RunATQuery(Command, Argument, Reply, false);
}

bool TWuxCom::GetATStatus(std::wstring Command, std::wstring Argument, std::vector<std::string>* Reply) {
  if (Transport == nullptr) return false;
  const std::string line = CommandLine(Command, Argument, false);

  ATSendLine(line, SendTimeoutMs);
  ATPause(AfterSendPauseMs);
  // The same passes as a query, without its pause.
  const std::string bytes = ATReceiveQueued(FirstWaitCount(Command, Argument), 0);
  PortRuleClose();

  if (!wifitext::HasOk(bytes)) return false;
  for (const std::string& value : wifitext::ValueLines(bytes)) Reply->push_back(value);
  return true;
}
