#pragma once
// Wux_Com_control.dll loaded by path as a Windows caller loads it
// (LoadLibraryExW), every export bound with GetProcAddress by its plain name
// and called through the exact __stdcall type that the public header
// declares. The header compiles here for Windows (dllimport, __stdcall);
// decltype of its declarations gives the pointer types without linking the
// import library.
//
// The exports that take std::wstring by value or std::string* and
// std::vector* can be called only because this program and the DLL are built
// with the same mingw-w64 g++ and its libstdc++ (the same object layout,
// 16-bit wchar_t); a caller built with another compiler could not.
//
// Each test loads its own instance (the link set-up is kept for the life of
// an instance) and frees it at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/sim/DeviceState.h"
#include "tests/support/Bytes.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/Library.h"
#include "tests/win32/support/Paths.h"
#include "tests/win32/support/RemoteMotor.h"

namespace comlibwin {

// X(name) for each of the 65 exports, in the header's order.
#define WUX_COM_EXPORTS(X)                                                                                         \
  X(GetDLLVersion) X(SetDllPath) X(ConfigureProfibus) X(Configure) X(ConfigureSerial) X(PortConfigure)            \
  X(PortConfigureExtended) X(ChangePort) X(SetAddress) X(SetMotorTypeSelection) X(SetModuleTypeSelection)         \
  X(setCacheStatus) X(OpenPort) X(ClosePort) X(CloseAll)                                                          \
  X(WriteRegister16) X(WriteRegister) X(PutRegister16) X(PutRegister) X(GetRegister16) X(GetRegister)             \
  X(ReadRegister16) X(ReadRegister)                                                                               \
  X(WriteNetXRegister) X(ReadNetXRegister) X(PutNetXRegister) X(GetNetXRegister)                                  \
  X(cmd_entersafemode) X(cmd_exitsafemode) X(cmd_set_defaults) X(cmd_write_flash) X(cmd_reset) X(Put_ePLC)        \
  X(Put_ePLC_cmd) X(Get_FlashDataBlocks) X(GetModuleInfo) X(GetProfiData)                                         \
  X(WriteRegisterModBus) X(WriteRegisterModBusSiemens) X(ReadRegisterModBus) X(ReadRegisterModBusSiemens)         \
  X(ReadRegisterModBusTCP) X(WriteRegisterModBusTCP) X(GetDataBlocks)                                             \
  X(OpenProfiConnection) X(CloseProfiConnection) X(ReadProfiBusData) X(WriteProfiBusData)                         \
  X(ReadProfiBusRegister) X(WriteProfiBusRegister)                                                                \
  X(EnterATMode) X(ExitPassThrough) X(SaveATReset) X(IolinkMasterWakeUp)                                          \
  X(ConfigureEthernet) X(ConfigureEthernetExtended) X(ConfigureModbusTCP) X(ReadRegisterAdrModBusTCP)             \
  X(WriteRegisterAdrModBusTCP) X(SendAT) X(GetAT) X(GetATStatus) X(GetAPStatus) X(GetWifiScan) X(scan_network)

#define WUX_EXPORT_NAME(name) #name,
inline const std::vector<std::string>& ExportNames() {
  static const std::vector<std::string> names = {WUX_COM_EXPORTS(WUX_EXPORT_NAME)};
  return names;
}
#undef WUX_EXPORT_NAME

inline std::wstring DllPath() { return wuxwin::WindowsPath(WUX_BIN_DIR "/Wux_Com_control.dll"); }

class ComDll {
 public:
  ComDll() : library_(DllPath()) {}
  HMODULE Handle() const { return library_.Handle(); }

 private:
  wuxwin::Library library_;

 public:
  // One member a function, named as the export, typed as the header declares
  // it; the constructor throws when a name does not resolve.
#define WUX_BIND_EXPORT(name) const decltype(&::name) name = library_.Get<decltype(&::name)>(#name);
  WUX_COM_EXPORTS(WUX_BIND_EXPORT)
#undef WUX_BIND_EXPORT
};

enum class Link { Com, Udp };
inline const char* LinkName(Link link) { return link == Link::Com ? "Com" : "Udp"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }
inline std::string LinkParamName(const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); }

using wuxtest::Hex;   // "01 FE AA", as the Linux suite writes frames
using wuxtest::Wide;  // an ASCII text as the exports take it
// The requests a motor logged, one line each, for failure messages.
std::string Traffic(wuxwin::RemoteMotor& motor);
// The requests of one protocol and kind.
std::vector<wuxsim::RequestRecord> Only(const std::vector<wuxsim::RequestRecord>& log, const std::string& kind);

// A simulated motor and a library instance linked to it: on a COM port of
// the Wine prefix (Configure, motor address 1 unless given) or on UDP port
// 47100 of an address of the test's own network (ConfigureEthernet, which
// selects address 255). Set the motor up before Connect or after; its
// endpoint is added and it is started by Connect.
class LinkedMotor {
 public:
  // udpRest: the address's last two parts in the test's network ("4.1").
  void Connect(Link link, const std::string& udpRest = "9.1", int motorAddress = 1);
  // The address the frame commands go to: the motor's on a COM port, 255 over UDP.
  int Target() const { return link_ == Link::Udp ? 255 : motorAddress_; }
  std::string Traffic() { return comlibwin::Traffic(motor); }

  wuxwin::RemoteMotor motor;
  ComDll dll;
  Link link_ = Link::Com;
  int motorAddress_ = 1;
};

}  // namespace comlibwin
