#pragma once
// The Wi-Fi module's side of the AT command channel on a serial line.
//
// In command mode it takes lines ended by a carriage return, echoes each line
// (with its carriage return) and answers it:
//   AT+UWSCAN            "\r\n" + each ScanLines entry + "\r\n", then "OK\r\n"
//   AT+UWAPSTALIST?      the same with StationLines
//   AT&W                 "\r\nOK\r\n" (Saved counts)
//   AT+CPWROFF           "\r\nOK\r\n"; RestartDelayMs later "\r\n+STARTUP\r\n"
//   AT+UWSCA=0,4, AT+UWAPCA=0,4, AT   "\r\nOK\r\n"
//   a line in Answers    the text given there, byte for byte
//   a line in Rejected, anything else  "\r\nERROR\r\n"
// "+++" is ignored in command mode. In pass-through (data) mode every byte
// goes to the air (PassThroughData) unanswered, except the escape "+++",
// which switches to command mode and answers EscapeAnswer, and the text
// "#Disable uart01 mirror", which switches to command mode silently.
//
// The module's settings live in an AtModule shared with the test; once the
// device runs, touch it only inside Device::With. Every request is logged with
// Protocol "at" and Kind "command", "escape", "leave", "data" or "restart".
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

struct AtModule {
  bool CommandMode = true;
  bool Echo = true;
  // What the module answers to the escape in pass-through mode.
  std::string EscapeAnswer = "\r\nOK\r\n";
  std::vector<std::string> ScanLines;
  std::vector<std::string> StationLines;
  // Command line (without its carriage return) -> the reply after the echo.
  std::map<std::string, std::string> Answers;
  std::set<std::string> Rejected;
  // AT+CPWROFF restarts the module; its report follows after this delay.
  bool Restarts = true;
  int RestartDelayMs = 100;

  // What reached the module.
  std::vector<std::string> Lines;  // command lines, without the carriage return
  std::string PassThroughData;
  int Saved = 0;
  int RestartCount = 0;
};

class AtModuleHandler : public ProtocolHandler {
 public:
  explicit AtModuleHandler(std::shared_ptr<AtModule> module) : module_(std::move(module)) {}
  std::string Name() const override { return "at"; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

 private:
  HandleResult CommandLine(const std::string& line, size_t consumed, DeviceState& state);
  HandleResult PassThrough(const std::string& bytes, DeviceState& state);
  HandleResult Restart(DeviceState& state);

  std::shared_ptr<AtModule> module_;
  // AT+CPWROFF leaves its carriage return in the buffer; taking it is the
  // restart, whose report leaves after the restart delay.
  bool restartPending_ = false;
};

}  // namespace wuxsim
