#pragma once
// Devices of the simulator server other than a motor, driven from a test
// program like RemoteMotor (tests/sim: AtModuleHandler, IolinkHandler):
//
//   wuxwin::RemoteWifiModule wifi;           // the AT channel alone, serial only
//   const int com = wifi.AddPty();
//   wifi.SetCommandMode(false);              // in pass-through (data) mode
//   wifi.SetAnswer("AT+UWSC=0", "\r\n+UWSC:0,net\r\nOK\r\n");
//   wifi.Start();
//   ... EXPECT_EQ(wifi.Lines(), ...) ...
//
//   wuxwin::RemoteIolinkMaster master(0x05); // answers the wake-up with 05
#include <cstdint>
#include <string>
#include <vector>

#include "tests/win32/support/RemoteMotor.h"

namespace wuxwin {

// A Wi-Fi module's AT command channel: it echoes each command line and
// answers OK, ERROR or what SetAnswer gave; "+++" leaves pass-through mode.
// Its requests are logged with protocol "at" and kinds "command", "escape",
// "leave", "data" and "restart".
class RemoteWifiModule : public RemoteMotor {
 public:
  RemoteWifiModule();
  explicit RemoteWifiModule(const std::string& serverEndpoint);

  bool CommandMode();
  void SetCommandMode(bool on);
  // The reply after the echo of a command line (without its carriage return).
  void SetAnswer(const std::string& line, const std::string& reply);
  // The lines between the echo and "OK" of AT+UWSCAN and AT+UWAPSTALIST?.
  void SetScanLines(const std::vector<std::string>& lines);
  void SetStationLines(const std::vector<std::string>& lines);
  // The command lines that reached it, in order, without carriage returns.
  std::vector<std::string> Lines();
  // The frames of one kind of its requests, as text.
  std::vector<std::string> Frames(const std::string& kind);
  // What reached it in pass-through mode.
  std::string PassThroughData();

 private:
  void SetLines(const char* field, const std::vector<std::string>& lines);
};

// An IO-Link master that answers the wake-up (A2 and its checksum) with its
// status byte and that byte's checksum; requests logged with protocol
// "iolink", kind "wakeup".
class RemoteIolinkMaster : public RemoteMotor {
 public:
  explicit RemoteIolinkMaster(uint8_t status = 0x05);
  RemoteIolinkMaster(const std::string& serverEndpoint, uint8_t status);
};

}  // namespace wuxwin
