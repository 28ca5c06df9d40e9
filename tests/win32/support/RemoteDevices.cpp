/*
 * Builds the Wi-Fi module and the IO-Link master on top of RemoteMotor. Each constructor sends its
 * own "new ..." request, and the module's methods send "at <id> ..." lines over the inherited
 * connection. The module's frames are read back from the "at" entries in the request log.
 */
#include "tests/win32/support/RemoteDevices.h"

#include "tests/simserver/ControlProtocol.h"

namespace wuxwin {

namespace ctl = wuxsim::control;

RemoteWifiModule::RemoteWifiModule() : RemoteWifiModule(ServerEndpoint()) {}

RemoteWifiModule::RemoteWifiModule(const std::string& serverEndpoint) : RemoteMotor(serverEndpoint, "new wifi") {}

bool RemoteWifiModule::CommandMode() { return Ask("at " + Id() + " mode") == "command"; }

// A mode request replies with one word, so Ask accepts the reply and throws if there is any other
// number of words.
void RemoteWifiModule::SetCommandMode(bool on) { Ask("at " + Id() + " mode " + (on ? "command" : "data")); }

void RemoteWifiModule::SetAnswer(const std::string& line, const std::string& reply) {
  // Each text is escaped into a single word, so spaces and carriage returns in a line or reply do
  // not split the request.
  connection_.Call("at " + Id() + " answer " + ctl::EscapeWord(line) + " " + ctl::EscapeWord(reply));
}

void RemoteWifiModule::SetLines(const char* field, const std::vector<std::string>& lines) {
  // With lines {"a b", "c"} the request is "at <id> scan" plus both escaped words; an empty list
  // sends the field alone.
  std::string request = "at " + Id() + " " + field;
  for (const std::string& line : lines) {
    request += ' ';
    request += ctl::EscapeWord(line);
  }
  connection_.Call(request);
}

void RemoteWifiModule::SetScanLines(const std::vector<std::string>& lines) { SetLines("scan", lines); }
void RemoteWifiModule::SetStationLines(const std::vector<std::string>& lines) { SetLines("stations", lines); }

std::vector<std::string> RemoteWifiModule::Frames(const std::string& kind) {
  std::vector<std::string> out;
  // Only log entries of protocol "at" with the matching kind are kept, and their frame bytes are
  // copied as text.
  for (const wuxsim::RequestRecord& r : Requests("at")) {
    if (r.Kind == kind) out.emplace_back(r.Frame.begin(), r.Frame.end());
  }
  return out;
}

std::vector<std::string> RemoteWifiModule::Lines() {
  std::vector<std::string> lines = Frames("command");
  for (std::string& line : lines) {
    // At most one trailing '\r' is removed from each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

std::string RemoteWifiModule::PassThroughData() {
  // An empty text is the word "-"; Ask takes the one word.
  return ctl::UnescapeWord(Ask("at " + Id() + " data"));
}

RemoteIolinkMaster::RemoteIolinkMaster(uint8_t status) : RemoteIolinkMaster(ServerEndpoint(), status) {}

RemoteIolinkMaster::RemoteIolinkMaster(const std::string& serverEndpoint, uint8_t status)
    : RemoteMotor(serverEndpoint, "new iolink " + std::to_string(status)) {}

}  // namespace wuxwin
