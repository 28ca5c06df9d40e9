// wux_sim: a simulated motor for scripts and the demo.
//
//   wux_sim [--pty-link DIR/COMn]... [--udp ADDR[:PORT]]... [--broadcast]
//           [--address A] [--preset REG=VALUE[,REG=VALUE...]]...
//           [--module-preset REG=VALUE[,...]]...
//           [--silent] [--drop-first K] [--corrupt INDEX[:XOR]] [--short N]
//           [--dump FILE]
//
// Prints one line "ready" followed by its endpoints once it listens, then
// runs until SIGTERM or SIGINT. On exit it writes its final state to the dump
// file (or stdout without --dump): "address A", "safemode 0|1",
// "register R V", "module R V" and one "request PROTOCOL KIND ADDRESS REGISTER
// VALUE width=N [dropped] answered|unanswered" line per decoded request.
// A bad argument (a --udp PORT outside 1 to 65535 or an --address outside 1
// to 255 among them) ends it at once with its usage text and status 2. A link
// that another running wux_sim serves is refused with status 2 as well: each
// link's lock file LINK.lock is held for the simulator's lifetime.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/sim/Device.h"

namespace {

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "wux_sim: " << why << "\n"
            << "usage: wux_sim [--pty-link DIR/COMn] [--udp ADDR[:PORT]] [--broadcast] "
               "[--address A] [--preset R=V,...] [--module-preset R=V,...] [--silent] "
               "[--drop-first K] [--corrupt I[:XOR]] [--short N] [--dump FILE]\n";
  std::exit(2);
}

long Number(const std::string& text) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used, 0);
    if (used != text.size()) Usage("not a number: " + text);
    return v;
  } catch (...) {
    Usage("not a number: " + text);
  }
}

// The port of "--udp ADDR:PORT": decimal digits only, 1 to 65535. A larger
// number would wrap into another port, so it is refused like any other bad
// value.
uint16_t UdpPort(const std::string& text, const std::string& option) {
  unsigned long port = 0;
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
  if (!digits || std::from_chars(text.data(), text.data() + text.size(), port).ec != std::errc() || port < 1 ||
      port > 65535) {
    Usage("bad UDP port \"" + text + "\" in --udp " + option + " (give 1 to 65535)");
  }
  return static_cast<uint16_t>(port);
}

// The motor address of "--address A": 1 to 255, what the protocol's address
// byte carries.
int MotorAddress(const std::string& text) {
  const long address = Number(text);
  if (address < 1 || address > 255) Usage("bad address \"" + text + "\" in --address (give 1 to 255)");
  return static_cast<int>(address);
}

// The lock file LINK.lock, held exclusively while this simulator serves the
// link, so that a second simulator does not take the link over. Removed again
// at the end.
class LinkLock {
 public:
  explicit LinkLock(const std::string& link) : path_(link + ".lock") {}
  ~LinkLock() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
  }
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;

  const std::string& Path() const { return path_; }

  // False when another process holds the lock.
  bool Take() {
    for (;;) {
      fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0) throw std::runtime_error("cannot open lock file " + path_ + ": " + std::strerror(errno));
      if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) return false;
        throw std::runtime_error("cannot lock " + path_ + ": " + std::strerror(error));
      }
      // The holder before may have removed the file between our open and
      // our lock: a lock on a file that has no name any more guards nothing.
      struct stat held {};
      struct stat named {};
      if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        return true;
      }
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::vector<std::pair<long, long>> Assignments(const std::string& text) {
  std::vector<std::pair<long, long>> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) Usage("expected REG=VALUE: " + item);
    out.emplace_back(Number(item.substr(0, eq)), Number(item.substr(eq + 1)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> ptyLinks;
  std::vector<std::pair<std::string, uint16_t>> udps;
  bool broadcast = false;
  std::string dumpFile;
  // Declared before the device: the links go before their locks.
  std::vector<std::unique_ptr<LinkLock>> linkLocks;
  wuxsim::Device device;
  wuxsim::FaultKnobs faults;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) Usage(a + " needs a value");
      return args[++i];
    };
    if (a == "--pty-link") {
      ptyLinks.push_back(value());
    } else if (a == "--udp") {
      const std::string v = value();
      const auto colon = v.find(':');
      const uint16_t port = colon == std::string::npos ? 47100 : UdpPort(v.substr(colon + 1), v);
      udps.emplace_back(v.substr(0, colon), port);
    } else if (a == "--broadcast") {
      broadcast = true;
    } else if (a == "--address") {
      device.SetAddress(MotorAddress(value()));
    } else if (a == "--preset") {
      for (auto [r, v] : Assignments(value())) device.SetRegister(static_cast<int>(r), static_cast<int32_t>(v));
    } else if (a == "--module-preset") {
      for (auto [r, v] : Assignments(value())) {
        device.With([&](wuxsim::DeviceState& s) {
          return s.ModuleRegisters[static_cast<uint32_t>(r)] = static_cast<int32_t>(v);
        });
      }
    } else if (a == "--silent") {
      faults.Silent = true;
    } else if (a == "--drop-first") {
      faults.DropFirst = static_cast<int>(Number(value()));
    } else if (a == "--corrupt") {
      const std::string v = value();
      const auto colon = v.find(':');
      faults.CorruptIndex = static_cast<int>(Number(v.substr(0, colon)));
      if (colon != std::string::npos) faults.CorruptXor = static_cast<uint8_t>(Number(v.substr(colon + 1)));
    } else if (a == "--short") {
      faults.ShortBy = static_cast<int>(Number(value()));
    } else if (a == "--dump") {
      dumpFile = value();
    } else {
      Usage("unknown argument " + a);
    }
  }
  if (ptyLinks.empty() && udps.empty()) Usage("give --pty-link or --udp");
  device.SetFaults(faults);

  // Signals are taken by sigwait on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string ready = "ready";
  try {
    for (const auto& link : ptyLinks) {
      linkLocks.push_back(std::make_unique<LinkLock>(link));
      if (!linkLocks.back()->Take()) {
        std::cerr << "wux_sim: " << link << " is in use by another wux_sim (it holds " << linkLocks.back()->Path()
                  << ")\n";
        return 2;
      }
    }
    for (const auto& link : ptyLinks) ready += " pty=" + device.AddPty(link) + " link=" + link;
    for (const auto& [addr, port] : udps) {
      device.AddUdp(addr, port, broadcast);
      ready += " udp=" + addr + ":" + std::to_string(port);
    }
  } catch (const std::exception& e) {
    std::cerr << "wux_sim: " << e.what() << "\n";
    return 1;
  }
  device.Start();
  std::cout << ready << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  device.Stop();
  const std::string dump = device.DumpText();
  if (dumpFile.empty()) {
    std::cout << dump << std::flush;
  } else {
    std::ofstream(dumpFile) << dump;
  }
  return 0;
}
