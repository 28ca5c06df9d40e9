/*
 * Drives one simulated device on the server through its own ControlConnection. The constructor
 * sends a "new" request and keeps the returned id, and every later request names that id. Ask is
 * for requests whose reply is a single word. Number turns a word into a value and throws when the
 * word is not a number.
 */
#include "tests/win32/support/RemoteMotor.h"

#include <stdexcept>

#include "tests/simserver/ControlProtocol.h"

namespace wuxwin {

namespace ctl = wuxsim::control;

namespace {

// ParseNumber fills value only when it succeeds; on failure the word itself appears in the
// exception text.
int64_t Number(const std::string& text) {
  int64_t value = 0;
  if (!ctl::ParseNumber(text, value)) throw std::runtime_error("the simulator server sent no number: " + text);
  return value;
}

}  // namespace

RemoteMotor::RemoteMotor() : RemoteMotor(ServerEndpoint()) {}

RemoteMotor::RemoteMotor(const std::string& serverEndpoint) : RemoteMotor(serverEndpoint, "new") {}

RemoteMotor::RemoteMotor(const std::string& serverEndpoint, const std::string& newRequest)
    : connection_(serverEndpoint) {
  // The reply to "new" is the device's id, used in every later request built with Id().
  id_ = static_cast<int>(Number(Ask(newRequest)));
}

// More or fewer than one word in the reply throws; ServerRefused from Call passes through
// unchanged.
std::string RemoteMotor::Ask(const std::string& request) {
  const std::vector<std::string> words = connection_.Call(request);
  if (words.size() != 1) throw std::runtime_error("one word expected in reply to \"" + request + "\"");
  return words[0];
}

int RemoteMotor::AddPty(int comNumber) {
  const std::vector<std::string> words =
      connection_.Call("pty " + Id() + " " + (comNumber == AnyCom ? "any" : std::to_string(comNumber)));
  if (words.size() != 2) throw std::runtime_error("COM number and slave path expected in reply to pty");
  // The reply is "<COM> <escaped slave path>"; the path is unescaped and kept for SlavePath.
  slave_ = ctl::UnescapeWord(words[1]);
  return static_cast<int>(Number(words[0]));
}

void RemoteMotor::AddUdp(const std::string& address, int port, bool hearBroadcast) {
  connection_.Call("udp " + Id() + " " + address + " " + std::to_string(port) + (hearBroadcast ? " broadcast" : ""));
}

void RemoteMotor::Start() { connection_.Call("start " + Id()); }
void RemoteMotor::Stop() { connection_.Call("stop " + Id()); }

int RemoteMotor::Address() { return static_cast<int>(Number(Ask("address " + Id()))); }
void RemoteMotor::SetAddress(int address) { Ask("address " + Id() + " " + std::to_string(address)); }

// The server's 64-bit number is narrowed to int32_t.
int32_t RemoteMotor::Register(int reg) { return static_cast<int32_t>(Number(Ask("reg " + Id() + " " + std::to_string(reg)))); }
void RemoteMotor::SetRegister(int reg, int32_t value) {
  Ask("reg " + Id() + " " + std::to_string(reg) + " " + std::to_string(value));
}

int32_t RemoteMotor::ModuleRegister(uint32_t reg) {
  return static_cast<int32_t>(Number(Ask("module " + Id() + " " + std::to_string(reg))));
}
void RemoteMotor::SetModuleRegister(uint32_t reg, int32_t value) {
  Ask("module " + Id() + " " + std::to_string(reg) + " " + std::to_string(value));
}

// Only the reply "1" counts as on; any other single word counts as off.
bool RemoteMotor::SafeMode() { return Ask("safemode " + Id()) == "1"; }
void RemoteMotor::SetSafeMode(bool on) { Ask("safemode " + Id() + (on ? " 1" : " 0")); }

std::vector<uint8_t> RemoteMotor::Blob(const std::string& key) {
  std::vector<uint8_t> bytes;
  const std::string hex = Ask("blob " + Id() + " " + ctl::EscapeWord(key));
  // The reply is one hex word; text that is not valid hex throws and names that word.
  if (!ctl::ParseHex(hex, bytes)) throw std::runtime_error("the simulator server sent no hex bytes: " + hex);
  return bytes;
}
void RemoteMotor::SetBlob(const std::string& key, const std::vector<uint8_t>& bytes) {
  // The key is escaped into one word and the bytes are sent as a hex word.
  Ask("blob " + Id() + " " + ctl::EscapeWord(key) + " " + ctl::Hex(bytes));
}

void RemoteMotor::SetNativeReadDataBytes(int count) { Ask("read-bytes " + Id() + " " + std::to_string(count)); }

void RemoteMotor::SetFaults(const wuxsim::FaultKnobs& faults) {
  connection_.Call("faults " + Id() + " " + ctl::FaultWords(faults));
}

wuxsim::FaultKnobs RemoteMotor::Faults() {
  wuxsim::FaultKnobs faults;
  // Each reply word is applied in turn to default knobs, and the first word that cannot be read
  // throws its error text.
  for (const auto& word : connection_.Call("faults " + Id())) {
    std::string error;
    if (!ctl::ApplyFaultWord(word, faults, error)) throw std::runtime_error(error);
  }
  return faults;
}

std::vector<wuxsim::RequestRecord> RemoteMotor::Requests(const std::string& protocol) {
  std::vector<wuxsim::RequestRecord> out;
  // Every listed line is parsed before filtering, so a bad line throws even when its protocol
  // would have been filtered out.
  for (const auto& line : connection_.CallList("requests " + Id())) {
    wuxsim::RequestRecord r;
    std::string error;
    if (!ctl::ParseRequestLine(line, r, error)) throw std::runtime_error(error);
    if (protocol.empty() || r.Protocol == protocol) out.push_back(std::move(r));
  }
  return out;
}

void RemoteMotor::ClearRequests() { connection_.Call("clear-requests " + Id()); }

bool RemoteMotor::WaitForRequests(size_t n, int timeoutMs) {
  try {
    connection_.Call("wait-requests " + Id() + " " + std::to_string(n) + " " + std::to_string(timeoutMs));
    return true;
  } catch (const ServerRefused& e) {
    // Only a refusal whose text starts with "time-out" becomes false; any other refusal is thrown
    // again.
    if (std::string(e.what()).rfind("time-out", 0) == 0) return false;
    throw;
  }
}

uint64_t RemoteMotor::NoiseBytes() { return static_cast<uint64_t>(Number(Ask("noise " + Id()))); }

// The dump's lines are returned as the server sends them, without parsing.
std::vector<std::string> RemoteMotor::Dump() { return connection_.CallList("dump " + Id()); }

}  // namespace wuxwin
