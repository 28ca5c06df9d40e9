#pragma once
// A simulated motor (tests/sim) held by wux_simserver on the Linux side and
// driven from a test program: endpoints that Windows reaches (a pseudo-
// terminal linked as COM<n> of the Wine prefix, a UDP socket on 127.0.0.0/8),
// its registers, modes and fault knobs, and what it received. Each motor has
// a connection of its own; the motor, its endpoints and its COM link are gone
// when the object is.
//
//   wuxwin::RemoteMotor motor;               // the server of WUX_SIMSERVER
//   const int com = motor.AddPty();          // COM<com> now leads to the motor
//   motor.AddUdp(wuxwin::OwnAddress("1.1")); // and 127.<n>.1.1:47100
//   motor.SetRegister(7, 1234);
//   motor.Start();
//   ... talk to it through \\.\COM<com> or the library under test ...
//   EXPECT_EQ(motor.Requests("native").size(), 1u);
//
// A request the server refuses throws ServerRefused with its reason.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/DeviceState.h"
#include "tests/win32/support/ControlConnection.h"

namespace wuxwin {

// AddPty: let the server pick a free COM number.
constexpr int AnyCom = 0;

class RemoteMotor {
 public:
  // A motor with the simulator's standard handlers, at address 1, stopped.
  RemoteMotor();
  explicit RemoteMotor(const std::string& serverEndpoint);

  // Endpoints, added before Start. AddPty returns the COM number: a free
  // one from 10 up for AnyCom, else the one asked for (waited for while a
  // test running beside this one holds it).
  int AddPty(int comNumber = AnyCom);
  // The Linux path of the last pseudo-terminal's slave (for messages).
  const std::string& SlavePath() const { return slave_; }
  void AddUdp(const std::string& address, int port = 47100, bool hearBroadcast = false);

  void Start();
  void Stop();

  int Address();
  // Also sets register 150, which holds the address.
  void SetAddress(int address);
  int32_t Register(int reg);
  void SetRegister(int reg, int32_t value);
  int32_t ModuleRegister(uint32_t reg);
  void SetModuleRegister(uint32_t reg, int32_t value);
  bool SafeMode();
  void SetSafeMode(bool on);
  // A blob of the handlers: "flash", "module_info", "profi_data",
  // "eplc_program", "eplc_commands", "flash_saves", "upload_blocks".
  std::vector<uint8_t> Blob(const std::string& key);
  void SetBlob(const std::string& key, const std::vector<uint8_t>& bytes);
  // Data bytes in a native read reply (the motor sends 4).
  void SetNativeReadDataBytes(int count);

  // Replaces the fault knobs (and restarts the DropFirst count); Faults()
  // reads them back as they stand, counters counted down.
  void SetFaults(const wuxsim::FaultKnobs& faults);
  wuxsim::FaultKnobs Faults();

  // The requests it decoded, in order; only those of one protocol ("native",
  // "command", "module", ...) when one is given.
  std::vector<wuxsim::RequestRecord> Requests(const std::string& protocol = "");
  void ClearRequests();
  // True once the log holds n requests; false after timeoutMs.
  bool WaitForRequests(size_t n, int timeoutMs);
  // Bytes that no handler wanted.
  uint64_t NoiseBytes();
  // Registers, modes and requests as the lines of wux_sim's dump.
  std::vector<std::string> Dump();

 protected:
  // A device of another kind: newRequest is the server's "new ..." line
  // (RemoteWifiModule, RemoteIolinkMaster).
  RemoteMotor(const std::string& serverEndpoint, const std::string& newRequest);

  std::string Ask(const std::string& request);
  std::string Id() const { return std::to_string(id_); }

  ControlConnection connection_;
  int id_ = 0;
  std::string slave_;
};

}  // namespace wuxwin
