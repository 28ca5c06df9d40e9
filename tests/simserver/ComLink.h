#pragma once
// A COM number of a folder of COM links (a Wine prefix's dosdevices): the
// link "com<N>" in it belongs to whoever holds the lock file "com<N>.lock"
// (flock), so that the servers of tests that run at once in one prefix never
// take the same number. The lock goes with the process, however it ends; a
// link it left behind is replaced by the next holder.
#include <memory>
#include <string>

namespace wuxsim {

class ComLink {
 public:
  // COM<number> of dir, waiting up to waitMs while another process holds
  // it; nullptr when it is still held then.
  static std::unique_ptr<ComLink> Take(const std::string& dir, int number, int waitMs);
  // The first number from first to last that nobody holds; nullptr when
  // every one is held.
  static std::unique_ptr<ComLink> TakeAny(const std::string& dir, int first, int last);
  ~ComLink();
  ComLink(const ComLink&) = delete;
  ComLink& operator=(const ComLink&) = delete;

  int Number() const { return number_; }
  // dir/com<N>: where the pseudo-terminal's link goes.
  std::string LinkPath() const;

 private:
  ComLink(std::string dir, int number, int fd);
  // The lock's descriptor, or -1 when another process holds it.
  static int TryLock(const std::string& lockPath);

  std::string dir_;
  int number_;
  int fd_;
};

}  // namespace wuxsim
