#pragma once
// An independent Modbus peer run as a child process (pymodbus_peer.py under
// /usr/bin/python3): started with its arguments, ready once it printed
// "ready", asked for a holding-register word with "get", stopped at the end.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modbustest {

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& args);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Waits for "ready"; false (with what it printed) when it ended or took
  // longer than timeoutMs.
  bool WaitReady(int timeoutMs, std::string& output);
  // The word at a holding-register address; -1 when no answer came.
  long Word(int address);

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;
};

}  // namespace modbustest
