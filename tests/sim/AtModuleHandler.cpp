/*
 * Simulates the Wi-Fi module on a serial link. Handle splits incoming bytes into escape or leave
 * sequences, pass-through data and carriage-return-ended command lines. Each piece updates the
 * shared AtModule and is logged through DeviceState. The handler keeps one flag of its own,
 * restartPending_, which ties an AT+CPWROFF reply to the next call, so the restart report goes out
 * with a changed reply delay.
 */
#include "tests/sim/AtModuleHandler.h"

namespace wuxsim {

namespace {

const std::string Escape = "+++";
const std::string LeavePassThrough = "#Disable uart01 mirror";
const std::string Ok = "\r\nOK\r\n";
const std::string Error = "\r\nERROR\r\n";
const std::string Startup = "\r\n+STARTUP\r\n";

bool StartsWith(const std::string& bytes, const std::string& prefix) {
  return bytes.compare(0, prefix.size(), prefix) == 0;
}

// The bytes so far are the beginning of text, but not all of it.
bool BeginsTextOnly(const std::string& bytes, const std::string& text) {
  return bytes.size() < text.size() && text.compare(0, bytes.size(), bytes) == 0;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// "\r\n", each line with "\r\n", then "OK\r\n".
std::string Listing(const std::vector<std::string>& lines) {
  std::string out = "\r\n";
  for (const std::string& line : lines) out += line + "\r\n";
  return out + "OK\r\n";
}

void Log(DeviceState& state, const std::string& kind, const std::string& frame) {
  RequestRecord r;
  r.Protocol = "at";
  r.Kind = kind;
  r.Frame = Bytes(frame);
  state.Record(std::move(r));
}

}  // namespace

HandleResult AtModuleHandler::Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                                     DeviceState& state) {
  if (ctx.Link != LinkKind::Serial) return HandleResult::NotMine();
  if (size == 0) return HandleResult::NeedMore();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The flag is cleared on the next call whatever arrives; only a leading carriage return triggers
  // the restart, and otherwise the restart is dropped.
  if (restartPending_) {
    restartPending_ = false;
    if (bytes[0] == '\r') return Restart(state);
  }
  // The escape is checked before the mode, so it is seen in both modes; in command mode it is
  // consumed without a reply.
  if (StartsWith(bytes, Escape)) {
    Log(state, "escape", Escape);
    if (module_->CommandMode) return HandleResult::Done(Escape.size(), {});
    module_->CommandMode = true;
    return HandleResult::Done(Escape.size(), Bytes(module_->EscapeAnswer));
  }
  if (StartsWith(bytes, LeavePassThrough)) {
    Log(state, "leave", LeavePassThrough);
    module_->CommandMode = true;
    return HandleResult::Done(LeavePassThrough.size(), {});
  }
  // A partial "+" or "#Dis" at the end of the buffer waits for more bytes rather than being taken
  // as data or as a command.
  if (BeginsTextOnly(bytes, Escape) || BeginsTextOnly(bytes, LeavePassThrough)) {
    return HandleResult::NeedMore();
  }
  if (!module_->CommandMode) return PassThrough(bytes, state);

  const size_t cr = bytes.find('\r');
  // Without a carriage return the line is still incomplete; consumed includes the carriage return.
  if (cr == std::string::npos) return HandleResult::NeedMore();
  return CommandLine(bytes.substr(0, cr), cr + 1, state);
}

HandleResult AtModuleHandler::CommandLine(const std::string& line, size_t consumed, DeviceState& state) {
  AtModule& m = *module_;
  m.Lines.push_back(line);
  Log(state, "command", line + "\r");

  std::string reply = m.Echo ? line + "\r" : "";
  // Rejected is checked first and Answers second, so both override the built-in replies below.
  if (m.Rejected.count(line) != 0) {
    reply += Error;
  } else if (auto it = m.Answers.find(line); it != m.Answers.end()) {
    reply += it->second;
  } else if (line == "AT+UWSCAN") {
    reply += Listing(m.ScanLines);
  } else if (line == "AT+UWAPSTALIST?") {
    reply += Listing(m.StationLines);
  } else if (line == "AT&W") {
    ++m.Saved;
    reply += Ok;
  } else if (line == "AT+CPWROFF") {
    reply += Ok;
    if (m.Restarts) {
      // The carriage return stays behind: taking it is the restart.
      restartPending_ = true;
      return HandleResult::Done(consumed - 1, Bytes(reply));
    }
  } else if (line == "AT" || line == "AT+UWSCA=0,4" || line == "AT+UWAPCA=0,4") {
    reply += Ok;
  } else {
    reply += Error;
  }
  return HandleResult::Done(consumed, Bytes(reply));
}

HandleResult AtModuleHandler::PassThrough(const std::string& bytes, DeviceState& state) {
  // Up to the next byte that may start the escape or the leave text.
  size_t n = bytes.find_first_of("+#", 1);
  // The search starts at index 1 because a leading '+' or '#' that did not match above is plain
  // data. Stopping before the next one lets the following call test it, so "ab+++" gives "ab" here
  // and the escape on the next call.
  if (n == std::string::npos) n = bytes.size();
  const std::string chunk = bytes.substr(0, n);
  module_->PassThroughData += chunk;
  Log(state, "data", chunk);
  return HandleResult::Done(n, {});
}

HandleResult AtModuleHandler::Restart(DeviceState& state) {
  ++module_->RestartCount;
  module_->CommandMode = true;
  Log(state, "restart", "\r");
  // The report leaves after the restart delay; the device's own delay knob
  // carries it and is put back once the report is out.
  const int saved = state.Faults.ReplyDelayMs;
  state.Faults.ReplyDelayMs = module_->RestartDelayMs;
  // Exactly the one carriage return is consumed, and the callback passed with the reply puts the
  // saved delay back.
  return HandleResult::Done(1, Bytes(Startup), [saved](DeviceState& s) { s.Faults.ReplyDelayMs = saved; });
}

}  // namespace wuxsim
