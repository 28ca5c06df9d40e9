#pragma once
// A COM port of the Wine prefix that gives no connection, for the program's
// reason line: the number held through a motor of the simulator server that
// is never started (so no test running beside this one takes it), its link
// in the prefix's dosdevices changed from the Linux side (Windows itself
// cannot touch a file named like a device): removed, or leading to
// /dev/null, which opens but is no serial line.
#include <string>

#include "tests/win32/support/RemoteMotor.h"

namespace wintransfer {

class ComScene {
 public:
  enum Kind { NoDevice, NotSerial };
  // The scene needs a Wine prefix: false with the reason elsewhere.
  static bool Possible(std::string& why);
  // Throws when the link does not change within seconds.
  explicit ComScene(Kind kind);
  ~ComScene();
  ComScene(const ComScene&) = delete;
  ComScene& operator=(const ComScene&) = delete;

  int Number() const { return number_; }

 private:
  wuxwin::RemoteMotor holder_;
  int number_ = 0;
  std::string link_;
  Kind kind_;
};

}  // namespace wintransfer
