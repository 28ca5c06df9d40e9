#pragma once
// A pseudo-terminal pair for a serial line in tests: the test holds the
// master end and plays the device (or a bridge) on it; the library opens the
// slave, usually through a COM<n> link to it (LinkAs).
#include <string>

namespace wuxtest {

class PseudoTerminal {
 public:
  // Throws std::runtime_error when no pair can be had.
  explicit PseudoTerminal(bool nonBlockingMaster = false);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slave_; }

  // A symlink to the slave at path (an old entry is replaced), removed again
  // at the end. Throws std::runtime_error when it cannot be made.
  void LinkAs(const std::string& path);
  // Opens the slave in raw mode and returns the descriptor (the caller
  // closes it); -1 when it cannot be opened.
  int OpenSlaveRaw() const;
  // Closes the master end: the line hangs up.
  void HangUp();

 private:
  int master_ = -1;
  std::string slave_;
  std::string link_;
};

}  // namespace wuxtest
