#pragma once
// The communication library loaded with dlopen, as a caller loads it, and
// unloaded again at the end of each use; a simulated motor on a
// pseudo-terminal (COM3 through WUX_COM_DIR) or on UDP.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/Device.h"
#include "tests/support/Bytes.h"
#include "tests/support/ComLibrary.h"
#include "tests/support/DeviceLog.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/TempDir.h"

namespace comlibtest {

using wuxtest::Bytes;
using wuxtest::Hex;
using wuxtest::OwnAddress;
using wuxtest::Traffic;
using wuxtest::Wide;

enum class Link { Serial, Udp };

inline const char* LinkName(Link link) { return link == Link::Serial ? "Serial" : "Udp"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

class ComLib : public wuxtest::ComLib {
 public:
  ComLib() : wuxtest::ComLib(Lifetime::Object) {}
};

// A folder of the test's own, removed at the end.
class TempDir : public wuxtest::TempDir {
 public:
  TempDir() : wuxtest::TempDir("wux_comlib_") {}
};

// A folder for COM<n> links, named in WUX_COM_DIR.
class ComDir : public wuxtest::ComDir {
 public:
  ComDir() : wuxtest::ComDir("wux_comlib_") {}
};

// Entries of a folder other than "." and "..".
inline size_t CountEntries(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}
// The process's threads and its open descriptors.
inline size_t Threads() { return CountEntries("/proc/self/task"); }
inline size_t OpenFiles() { return CountEntries("/proc/self/fd"); }

constexpr int ComPort = 3;

// One library and one simulated motor linked to it.
class LinkedMotor {
 public:
  // udpAddress: one in the test's own network (OwnAddress).
  LinkedMotor(Link link, const std::string& udpAddress) {
    if (link == Link::Serial) {
      slave_ = dev.AddPty(dir_.Com(ComPort));
    } else {
      dev.AddUdp(udpAddress);
    }
    dev.Start();
    if (link == Link::Serial) {
      configured_ = lib.ConfigureSerial(ComPort, 19200) == 1;
    } else {
      configured_ = lib.ConfigureEthernet(wuxtest::Wide(udpAddress), L"") == 1;
    }
  }
  bool Configured() const { return configured_; }
  const std::string& SlavePath() const { return slave_; }

  ComDir dir_;
  wuxsim::Device dev;
  ComLib lib;

 private:
  std::string slave_;
  bool configured_ = false;
};

}  // namespace comlibtest
