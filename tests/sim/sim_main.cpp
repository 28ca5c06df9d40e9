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
// A bad argument (a --udp PORT outside 1 to 65535 among them) ends it at once
// with its usage text and status 2.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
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
      device.SetAddress(static_cast<int>(Number(value())));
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
