#pragma once
// The device side of a serial line for tests: a pseudo-terminal pair whose
// slave is reachable as COM<n> through a private WUX_COM_DIR folder. The test
// holds the master end and plays the device on it.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempDir.h"

class PtyPair {
 public:
  explicit PtyPair(int comNumber = 7);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int ComNumber() const { return com_; }
  const std::string& SlavePath() const { return pty_.SlavePath(); }
  int Master() const { return pty_.Master(); }

  // Writes all bytes to the line (blocking until the line took them).
  void Send(const std::vector<uint8_t>& bytes);
  // Reads up to n bytes, waiting at most timeoutMs for them all.
  std::vector<uint8_t> Receive(size_t n, int timeoutMs = 2000);
  // Everything that arrives within timeoutMs.
  std::vector<uint8_t> ReceiveAll(int timeoutMs);
  // Closes the master end: the line hangs up.
  void HangUp() { pty_.HangUp(); }

 private:
  int com_;
  wuxtest::ComDir dir_{"wux-com-"};
  wuxtest::PseudoTerminal pty_{true};
};
