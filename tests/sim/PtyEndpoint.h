#pragma once
// The device end of a serial line: the master side of a pseudo-terminal. The
// library opens the slave path (or a COM<n> symlink to it in WUX_COM_DIR).
#include <cstdint>
#include <string>
#include <vector>

namespace wuxsim {

class PtyEndpoint {
 public:
  // Creates the pair in raw mode; when linkPath is given, a symlink to the
  // slave is made there (an old entry is replaced) and removed again at the
  // end, unless it leads elsewhere by then.
  explicit PtyEndpoint(const std::string& linkPath);
  ~PtyEndpoint();
  PtyEndpoint(const PtyEndpoint&) = delete;
  PtyEndpoint& operator=(const PtyEndpoint&) = delete;

  int Fd() const { return master_; }
  const std::string& SlavePath() const { return slave_; }
  // Appends what the line holds to Buffer. False when nobody holds the slave
  // open (the master then reports a hang-up).
  bool ReadAvailable();
  void Write(const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> Buffer;
  uint64_t LastInputMs = 0;
  uint64_t HangupUntilMs = 0;  // poll the master again only from then on

 private:
  int master_ = -1;
  std::string slave_;
  std::string link_;
};

}  // namespace wuxsim
