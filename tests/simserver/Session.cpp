/*
 * Turns each request line of one control connection into its reply, acting on the simulated
 * devices that connection owns. Handle splits the line into words, looks up the first word in a
 * table of member pointers and calls that member with all the words. Each member checks its word
 * count with Arguments, finds its device by the id in words[1] through Entry or Find, and parses
 * numbers with Number. A failed check throws Refused, and Handle turns that or any other
 * std::exception into an "error" reply. Devices live in motors_ under ids drawn from next_, and
 * the destructor stops every one.
 */
#include "tests/simserver/Session.h"

#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/sim/IolinkHandler.h"
#include "tests/simserver/ControlProtocol.h"

namespace wuxsim {

namespace {

// A request the server turns down: its text follows "error".
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Counts include the request word itself, so "reg D R V" is 4 words. The thrown text starts with
// "usage: ", and Handle adds "error " in front of it.
void Arguments(const std::vector<std::string>& words, size_t least, size_t most, const char* usage) {
  if (words.size() < least || words.size() > most) throw Refused(std::string("usage: ") + usage);
}

// Both bounds are included. For example, Number("256", 0, 255, "address") throws `bad address
// "256" (give 0 to 255)`, and text that ParseNumber cannot read gets the same refusal.
int64_t Number(const std::string& text, int64_t low, int64_t high, const char* what) {
  int64_t value = 0;
  if (!control::ParseNumber(text, value) || value < low || value > high) {
    throw Refused(std::string("bad ") + what + " \"" + text + "\" (give " + std::to_string(low) + " to " +
                  std::to_string(high) + ")");
  }
  return value;
}

constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
// Register values are 32 bits; unsigned spellings (0xFFFFFFFF) are taken too.
constexpr int64_t Uint32Max = std::numeric_limits<uint32_t>::max();
// The accepted range is wider than int32_t, and the cast folds the upper half onto negatives. For
// example, 0xFFFFFFFF (4294967295) becomes -1, and 0x80000000 becomes Int32Min.
int32_t Value32(const std::string& text) { return static_cast<int32_t>(Number(text, Int32Min, Uint32Max, "value")); }

// An empty rest gives "ok\n" with no trailing space.
std::string Ok(const std::string& rest = "") { return rest.empty() ? "ok\n" : "ok " + rest + "\n"; }

// "ok COUNT" and the lines.
std::string List(const std::vector<std::string>& lines) {
  // For example, lines "a" and "b" give "ok 2\na\nb\n": the count says how many lines follow the
  // first.
  std::string out = Ok(std::to_string(lines.size()));
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

Session::Session(std::string comDir) : comDir_(std::move(comDir)) {}

Session::~Session() {
  // Members are destroyed in reverse order of declaration, so each Motor then drops at, then
  // device, then links. The links therefore go after the device, as the header's note on Motor
  // requires.
  for (auto& [id, motor] : motors_) motor.device->Stop();
}

std::string Session::Handle(const std::string& line) {
  using Member = std::string (Session::*)(const Words&);
  // The table is built once and shared by every session; it holds only member pointers, never
  // session state. Both "start" and "stop" map to StartStop, which reads words[0] again.
  static const std::map<std::string, Member> requests = {
      {"hello", &Session::Hello},         {"new", &Session::New},
      {"pty", &Session::Pty},             {"udp", &Session::Udp},
      {"start", &Session::StartStop},     {"stop", &Session::StartStop},
      {"remove", &Session::Remove},       {"address", &Session::Address},
      {"reg", &Session::Reg},             {"module", &Session::Module},
      {"safemode", &Session::SafeMode},   {"blob", &Session::Blob},
      {"read-bytes", &Session::ReadBytes}, {"faults", &Session::Faults},
      {"requests", &Session::Requests},   {"clear-requests", &Session::ClearRequests},
      {"wait-requests", &Session::WaitRequests}, {"noise", &Session::Noise},
      {"dump", &Session::Dump},           {"at", &Session::At},
  };
  const Words words = control::Words(line);
  if (words.empty()) return "error empty request\n";
  const auto request = requests.find(words[0]);
  // The unknown word is quoted back in the reply.
  if (request == requests.end()) return "error unknown request \"" + words[0] + "\"\n";
  try {
    // The whole word list is passed on, so every member finds its device id at words[1].
    return (this->*(request->second))(words);
  } catch (const std::exception& e) {
    // Refusals and what the simulator throws (an address it cannot bind, an
    // endpoint added to a running device) alike.
    return std::string("error ") + e.what() + "\n";
  }
}

std::map<int, Session::Motor>::iterator Session::Entry(const Words& words) {
  // words[0] names whichever request asked, so the usage line fits it.
  if (words.size() < 2) throw Refused("usage: " + words[0] + " D ...");
  int64_t id = 0;
  // An id that does not parse is sent to end(), so it gets the same "no device" refusal as an id
  // that is not in motors_.
  auto it = control::ParseNumber(words[1], id) ? motors_.find(static_cast<int>(id)) : motors_.end();
  if (it == motors_.end()) throw Refused("no device " + words[1] + " on this connection");
  return it;
}

Session::Motor& Session::Find(const Words& words) { return Entry(words)->second; }

std::string Session::Hello(const Words& words) {
  Arguments(words, 1, 1, "hello");
  return Ok("wux_simserver " + std::to_string(control::Version));
}

std::string Session::New(const Words& words) {
  Arguments(words, 1, 3, "new [motor|wifi|iolink [STATUS]]");
  // A bare "new" makes a motor.
  const std::string kind = words.size() > 1 ? words[1] : "motor";
  Motor made;
  // The word counts differ by kind: "motor" takes 1 or 2 words, "wifi" exactly 2, and "iolink" 2
  // or 3 with an optional status byte that defaults to 0x05. Any other combination falls through
  // to the refusal.
  if (kind == "motor" && words.size() <= 2) {
    made.device = std::make_unique<Device>();
  } else if (kind == "wifi" && words.size() == 2) {
    // The handler is given the same AtModule that made.at holds, so At can change what the handler
    // sees.
    made.at = std::make_shared<AtModule>();
    made.device = std::make_unique<Device>(false);
    made.device->AddHandler(std::make_unique<AtModuleHandler>(made.at));
  } else if (kind == "iolink") {
    const int64_t status = words.size() == 3 ? Number(words[2], 0, 255, "status byte") : 0x05;
    made.device = std::make_unique<Device>(false);
    made.device->AddHandler(std::make_unique<IolinkHandler>(static_cast<uint8_t>(status)));
  } else {
    throw Refused("usage: new [motor|wifi|iolink [STATUS]]");
  }
  // Ids start at 1 and only grow, so a removed id is never handed out again on this connection.
  // Each session counts on its own, so two connections can both have a device 1.
  const int id = next_++;
  motors_[id] = std::move(made);
  return Ok(std::to_string(id));
}

std::string Session::Pty(const Words& words) {
  Arguments(words, 3, 3, "pty D COM|any");
  Motor& motor = Find(words);
  // This check comes after Find, so an unknown device is reported first.
  if (comDir_.empty()) throw Refused("this server has no --com-dir for COM links");
  std::unique_ptr<ComLink> link;
  if (words[2] == "any") {
    link = ComLink::TakeAny(comDir_, control::FirstAutoCom, control::MaxCom);
    if (!link) throw Refused("every COM number from " + std::to_string(control::FirstAutoCom) + " is held");
  } else {
    const int number = static_cast<int>(Number(words[2], 1, control::MaxCom, "COM number"));
    // The device's own links are checked first, so asking for the same COM number twice is refused
    // here. Otherwise it would reach Take, whose failure is reported as "held by another server".
    for (const auto& held : motor.links) {
      if (held->Number() == number) throw Refused("COM" + words[2] + " is this device's already");
    }
    link = ComLink::Take(comDir_, number, control::ComWaitMs);
    if (!link) throw Refused("COM" + words[2] + " stayed held by another server");
  }
  // The slave path is escaped with EscapeWord so that the reply stays "ok NUMBER PATH", with the
  // path as one word.
  const std::string slave = motor.device->AddPty(link->LinkPath());
  const int number = link->Number();
  motor.links.push_back(std::move(link));
  return Ok(std::to_string(number) + " " + control::EscapeWord(slave));
}

std::string Session::Udp(const Words& words) {
  Arguments(words, 3, 5, "udp D ADDRESS [PORT] [broadcast]");
  Motor& motor = Find(words);
  // The address is checked before the port, so a non-loopback address is refused whatever follows
  // it.
  if (!control::IsLoopbackAddress(words[2])) throw Refused("not an address on 127.0.0.0/8: " + words[2]);
  uint16_t port = control::DefaultUdpPort;
  bool broadcast = false;
  // Only position 3 may hold a port. "udp 1 A 502 broadcast" and "udp 1 A broadcast" are accepted,
  // but "udp 1 A broadcast 502" is refused.
  for (size_t i = 3; i < words.size(); ++i) {
    if (words[i] == "broadcast") {
      broadcast = true;
    } else if (i == 3) {
      port = static_cast<uint16_t>(Number(words[i], 1, 65535, "UDP port"));
    } else {
      throw Refused("usage: udp D ADDRESS [PORT] [broadcast]");
    }
  }
  motor.device->AddUdp(words[2], port, broadcast);
  return Ok();
}

std::string Session::StartStop(const Words& words) {
  Arguments(words, 2, 2, "start|stop D");
  Device& dev = *Find(words).device;
  words[0] == "start" ? dev.Start() : dev.Stop();
  return Ok();
}

std::string Session::Remove(const Words& words) {
  Arguments(words, 2, 2, "remove D");
  const auto it = Entry(words);
  // The device is stopped before erase destroys the Motor and its links.
  it->second.device->Stop();
  motors_.erase(it);
  return Ok();
}

std::string Session::Address(const Words& words) {
  Arguments(words, 2, 3, "address D [A]");
  Device& dev = *Find(words).device;
  // The reply reads the address back after any set, so it shows what the device reports.
  if (words.size() == 3) dev.SetAddress(static_cast<int>(Number(words[2], 0, 255, "address")));
  return Ok(std::to_string(dev.Address()));
}

std::string Session::Reg(const Words& words) {
  Arguments(words, 3, 4, "reg D R [V]");
  Device& dev = *Find(words).device;
  // For example, "reg 1 7 0xFFFFFFFF" stores -1 and replies "ok -1".
  const int reg = static_cast<int>(Number(words[2], 0, 0xFFFF, "register"));
  if (words.size() == 4) dev.SetRegister(reg, Value32(words[3]));
  return Ok(std::to_string(dev.Register(reg)));
}

std::string Session::Module(const Words& words) {
  Arguments(words, 3, 4, "module D R [V]");
  Device& dev = *Find(words).device;
  // Module registers are keyed by the full 32-bit number. Reading a register that was never set
  // gives 0 and does not add it to the map.
  const auto reg = static_cast<uint32_t>(Number(words[2], 0, Uint32Max, "module register"));
  const bool set = words.size() == 4;
  const int32_t value = set ? Value32(words[3]) : 0;
  // Setting and reading back happen in one call to With.
  return Ok(std::to_string(dev.With([&](DeviceState& s) {
    if (set) s.ModuleRegisters[reg] = value;
    auto it = s.ModuleRegisters.find(reg);
    return it == s.ModuleRegisters.end() ? 0 : it->second;
  })));
}

std::string Session::SafeMode(const Words& words) {
  Arguments(words, 2, 3, "safemode D [0|1]");
  Device& dev = *Find(words).device;
  // -1 stands for "no value given", because the only accepted values are 0 and 1. ReadBytes uses
  // the same convention.
  const int64_t set = words.size() == 3 ? Number(words[2], 0, 1, "safe mode") : -1;
  return Ok(dev.With([&](DeviceState& s) {
    if (set >= 0) s.SafeMode = set == 1;
    return s.SafeMode ? "1" : "0";
  }));
}

std::string Session::Blob(const Words& words) {
  Arguments(words, 3, 4, "blob D KEY [HEX]");
  Device& dev = *Find(words).device;
  // The key is unescaped, so it may contain characters that would otherwise split words.
  const std::string key = control::UnescapeWord(words[2]);
  const bool set = words.size() == 4;
  std::vector<uint8_t> bytes;
  // The hex is parsed before With, so bad bytes are refused and the stored blob stays unchanged.
  if (set && !control::ParseHex(words[3], bytes)) throw Refused("bad hex bytes: " + words[3]);
  return Ok(control::Hex(dev.With([&](DeviceState& s) {
    if (set) s.Blobs[key] = bytes;
    auto it = s.Blobs.find(key);
    return it == s.Blobs.end() ? std::vector<uint8_t>{} : it->second;
  })));
}

std::string Session::ReadBytes(const Words& words) {
  Arguments(words, 2, 3, "read-bytes D [N]");
  Device& dev = *Find(words).device;
  const int64_t set = words.size() == 3 ? Number(words[2], 0, 255, "data byte count") : -1;
  return Ok(std::to_string(dev.With([&](DeviceState& s) {
    if (set >= 0) s.NativeReadDataBytes = static_cast<int>(set);
    return s.NativeReadDataBytes;
  })));
}

std::string Session::Faults(const Words& words) {
  // There is no Arguments call here; Find alone refuses fewer than 2 words. "faults D" reports the
  // current knobs.
  Device& dev = *Find(words).device;
  if (words.size() == 2) return Ok(control::FaultWords(dev.With([](DeviceState& s) { return s.Faults; })));
  // This starts from a default FaultKnobs and applies each word in turn, so any knob not named is
  // reset rather than kept. A bad word refuses before SetFaults runs, which leaves the old knobs
  // in place.
  FaultKnobs faults;
  for (size_t i = 2; i < words.size(); ++i) {
    std::string error;
    if (!control::ApplyFaultWord(words[i], faults, error)) throw Refused(error);
  }
  dev.SetFaults(faults);
  return Ok(control::FaultWords(faults));
}

std::string Session::Requests(const Words& words) {
  Arguments(words, 2, 2, "requests D");
  std::vector<std::string> lines;
  for (const auto& r : Find(words).device->Requests()) lines.push_back(control::RequestLine(r));
  return List(lines);
}

std::string Session::ClearRequests(const Words& words) {
  Arguments(words, 2, 2, "clear-requests D");
  Find(words).device->ClearRequests();
  return Ok();
}

std::string Session::WaitRequests(const Words& words) {
  Arguments(words, 4, 4, "wait-requests D N MS");
  Device& dev = *Find(words).device;
  // The count may be as large as int32 max. The wait in ms is capped at MaxWaitMs.
  const auto n = static_cast<size_t>(Number(words[2], 0, std::numeric_limits<int32_t>::max(), "request count"));
  const int ms = static_cast<int>(Number(words[3], 0, control::MaxWaitMs, "time-out"));
  const bool reached = dev.WaitForRequests(n, ms);
  // The count is read after the wait, so it can exceed n. On a time-out, the message reports how
  // many requests had arrived.
  const size_t count = dev.Requests().size();
  if (!reached) {
    throw Refused("time-out: " + std::to_string(count) + " of " + std::to_string(n) + " requests after " +
                  std::to_string(ms) + " ms");
  }
  return Ok(std::to_string(count));
}

std::string Session::Noise(const Words& words) {
  Arguments(words, 2, 2, "noise D");
  return Ok(std::to_string(Find(words).device->With([](DeviceState& s) { return s.NoiseBytes; })));
}

std::string Session::Dump(const Words& words) {
  Arguments(words, 2, 2, "dump D");
  std::vector<std::string> lines;
  std::istringstream in(Find(words).device->DumpText());
  // For example, "a\nb\n" gives the two lines "a" and "b", and no empty line at the end.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return List(lines);
}

std::string Session::At(const Words& words) {
  constexpr const char* Usage = "usage: at D mode [command|data] | answer LINE [TEXT] | scan|stations [LINE...] | data";
  // The request needs at least "at D FIELD".
  if (words.size() < 3) throw Refused(Usage);
  Motor& motor = Find(words);
  // Only "new wifi" sets at.
  if (!motor.at) throw Refused("device " + words[1] + " is no Wi-Fi module");
  AtModule& m = *motor.at;
  const std::string& field = words[2];
  std::vector<std::string> texts;
  // The words after the field are unescaped, so each text may hold spaces.
  for (size_t i = 3; i < words.size(); ++i) texts.push_back(control::UnescapeWord(words[i]));
  // The module is the device thread's while it runs: under the device's lock.
  return motor.device->With([&](DeviceState&) {
    if (field == "mode" && texts.size() <= 1) {
      if (texts.size() == 1) {
        if (texts[0] != "command" && texts[0] != "data") throw Refused("bad mode \"" + texts[0] + "\"");
        m.CommandMode = texts[0] == "command";
      }
      return Ok(m.CommandMode ? "command" : "data");
    }
    // "answer LINE TEXT" sets the answer for LINE, and "answer LINE" alone removes it.
    if (field == "answer" && (texts.size() == 1 || texts.size() == 2)) {
      if (texts.size() == 2) {
        m.Answers[texts[0]] = texts[1];
      } else {
        m.Answers.erase(texts[0]);
      }
      return Ok();
    }
    if (field == "scan" || field == "stations") {
      (field == "scan" ? m.ScanLines : m.StationLines) = texts;
      return Ok();
    }
    if (field == "data" && texts.empty()) return Ok(control::EscapeWord(m.PassThroughData));
    // Any other field, or a wrong number of texts, is refused with the full usage.
    throw Refused(Usage);
  });
}

}  // namespace wuxsim
