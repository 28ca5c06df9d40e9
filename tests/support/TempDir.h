#pragma once
// Folders of a test's own under /tmp, removed with everything in them at the
// end.
#include <string>

namespace wuxtest {

class TempDir {
 public:
  // The folder is /tmp/<prefix>XXXXXX.
  explicit TempDir(const std::string& prefix = "wux_test_");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of a file, "" when it cannot be read.
std::string ReadFile(const std::string& path);

// A folder for the COM<n> links of serial lines, named to the library in
// WUX_COM_DIR. Broadcasts go to 127.255.255.255 (WUX_BROADCAST_ADDR) so that
// nothing leaves the loopback network.
class ComDir : public TempDir {
 public:
  explicit ComDir(const std::string& prefix = "wux_com_");
  // The path the library opens for COM<n>.
  std::string Com(int n) const { return Path() + "/COM" + std::to_string(n); }
};

}  // namespace wuxtest
