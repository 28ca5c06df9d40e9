#pragma once
// The communication library loaded with dlopen, as a caller loads it, and a
// simulated motor on a pseudo-terminal (COM3 through WUX_COM_DIR) or on UDP.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comlib/Wux_Com_control.h"
#include "tests/sim/Device.h"

namespace comlibtest {

constexpr const char* LibraryPath = WUX_BIN_DIR "/Wux_Com_control.so";

class ComLib {
 public:
  ComLib() {
    handle_ = dlopen(LibraryPath, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << "dlopen: " << dlerror();
      return;
    }
#define WUX_BIND(name) name = reinterpret_cast<decltype(&::name)>(Symbol(#name))
    WUX_BIND(GetDLLVersion);
    WUX_BIND(SetDllPath);
    WUX_BIND(ConfigureEthernet);
    WUX_BIND(ConfigureEthernetExtended);
    WUX_BIND(ConfigureModbusTCP);
    WUX_BIND(ConfigureProfibus);
    WUX_BIND(Configure);
    WUX_BIND(ConfigureSerial);
    WUX_BIND(PortConfigure);
    WUX_BIND(PortConfigureExtended);
    WUX_BIND(ChangePort);
    WUX_BIND(SetAddress);
    WUX_BIND(SetMotorTypeSelection);
    WUX_BIND(SetModuleTypeSelection);
    WUX_BIND(setCacheStatus);
    WUX_BIND(OpenPort);
    WUX_BIND(ClosePort);
    WUX_BIND(CloseAll);
    WUX_BIND(WriteRegister16);
    WUX_BIND(WriteRegister);
    WUX_BIND(PutRegister16);
    WUX_BIND(PutRegister);
    WUX_BIND(GetRegister16);
    WUX_BIND(GetRegister);
    WUX_BIND(ReadRegister16);
    WUX_BIND(ReadRegister);
#undef WUX_BIND
  }
  ~ComLib() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  ComLib(const ComLib&) = delete;
  ComLib& operator=(const ComLib&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) {
    void* p = dlsym(handle_, name);
    if (p == nullptr) ADD_FAILURE() << "missing export " << name;
    return p;
  }

  decltype(&::GetDLLVersion) GetDLLVersion = nullptr;
  decltype(&::SetDllPath) SetDllPath = nullptr;
  decltype(&::ConfigureEthernet) ConfigureEthernet = nullptr;
  decltype(&::ConfigureEthernetExtended) ConfigureEthernetExtended = nullptr;
  decltype(&::ConfigureModbusTCP) ConfigureModbusTCP = nullptr;
  decltype(&::ConfigureProfibus) ConfigureProfibus = nullptr;
  decltype(&::Configure) Configure = nullptr;
  decltype(&::ConfigureSerial) ConfigureSerial = nullptr;
  decltype(&::PortConfigure) PortConfigure = nullptr;
  decltype(&::PortConfigureExtended) PortConfigureExtended = nullptr;
  decltype(&::ChangePort) ChangePort = nullptr;
  decltype(&::SetAddress) SetAddress = nullptr;
  decltype(&::SetMotorTypeSelection) SetMotorTypeSelection = nullptr;
  decltype(&::SetModuleTypeSelection) SetModuleTypeSelection = nullptr;
  decltype(&::setCacheStatus) setCacheStatus = nullptr;
  decltype(&::OpenPort) OpenPort = nullptr;
  decltype(&::ClosePort) ClosePort = nullptr;
  decltype(&::CloseAll) CloseAll = nullptr;
  decltype(&::WriteRegister16) WriteRegister16 = nullptr;
  decltype(&::WriteRegister) WriteRegister = nullptr;
  decltype(&::PutRegister16) PutRegister16 = nullptr;
  decltype(&::PutRegister) PutRegister = nullptr;
  decltype(&::GetRegister16) GetRegister16 = nullptr;
  decltype(&::GetRegister) GetRegister = nullptr;
  decltype(&::ReadRegister16) ReadRegister16 = nullptr;
  decltype(&::ReadRegister) ReadRegister = nullptr;

 private:
  void* handle_ = nullptr;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i) out += ' ';
    out += b;
  }
  return out;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int v : list) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// What the device saw and answered, for failure messages.
inline std::string Traffic(wuxsim::Device& dev) {
  std::ostringstream out;
  out << "device traffic:\n";
  for (const auto& r : dev.Requests()) {
    out << "  -> " << Hex(r.Frame) << "   (" << r.Protocol << " " << r.Kind << " addr " << r.Address
        << " reg " << r.Register << (r.Dropped ? ", dropped" : "") << ")\n"
        << "  <- " << (r.Reply.empty() ? "(nothing)" : Hex(r.Reply)) << "\n";
  }
  return out.str();
}

enum class Link { Serial, Udp };

inline const char* LinkName(Link link) { return link == Link::Serial ? "Serial" : "Udp"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

// A folder for COM<n> links, removed at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/wux_comlib_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

constexpr int ComPort = 3;

// One library and one simulated motor linked to it.
class LinkedMotor {
 public:
  // udpAddress: this test's own 127.2.x.y.
  LinkedMotor(Link link, const std::string& udpAddress) : link_(link) {
    if (link == Link::Serial) {
      setenv("WUX_COM_DIR", dir_.Path().c_str(), 1);
      slave_ = dev.AddPty(dir_.Path() + "/COM" + std::to_string(ComPort));
    } else {
      dev.AddUdp(udpAddress);
    }
    dev.Start();
    if (link == Link::Serial) {
      configured_ = lib.ConfigureSerial(ComPort, 19200) == 1;
    } else {
      const std::wstring addr(udpAddress.begin(), udpAddress.end());
      configured_ = lib.ConfigureEthernet(addr, L"") == 1;
    }
  }
  bool Configured() const { return configured_; }
  const std::string& SlavePath() const { return slave_; }
  const std::string& ComDir() const { return dir_.Path(); }
  Link link() const { return link_; }

  TempDir dir_;
  wuxsim::Device dev;
  ComLib lib;

 private:
  Link link_;
  std::string slave_;
  bool configured_ = false;
};

}  // namespace comlibtest
