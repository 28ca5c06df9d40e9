#pragma once
// A serial line between two programs: two pseudo-terminals whose master
// sides a thread joins byte for byte. One program opens PeerPath(), the
// other the slave of the second pair, reached through a symlink (e.g.
// WUX_COM_DIR/COM7). Both slave sides start in raw mode and stay held open
// here, so that either program may close and re-open its end.
#include <atomic>
#include <string>
#include <thread>

#include "tests/support/PseudoTerminal.h"

namespace modbustest {

class PtyBridge {
 public:
  explicit PtyBridge(const std::string& linkPath);
  ~PtyBridge();
  PtyBridge(const PtyBridge&) = delete;
  PtyBridge& operator=(const PtyBridge&) = delete;

  const std::string& PeerPath() const { return peerPath_; }

 private:
  // A pair whose slave is held open here, in raw mode.
  struct End {
    End();
    ~End();
    wuxtest::PseudoTerminal pty{true};
    int slave = -1;
  };
  void Run();

  End peer_;
  End line_;
  std::string peerPath_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace modbustest
