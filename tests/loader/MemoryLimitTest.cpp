// Memory that runs out while a setup file is read or loaded makes a failed
// load (header code 4), never an exception out of the reader. Run in a
// child process whose address space is limited to a little more than it
// uses already.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "loader/HeaderReader.h"
#include "tests/loader/TestSupport.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

using loader_test::HeaderCode;
using loader_test::StoreTest;
using loader_test::TempDir;
using loader_test::Wide;

// The address space in use, in bytes.
size_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs Work in a child process with Headroom bytes of address space beyond
// what it uses; the child's exit status, or -1 when it did not exit.
template <class TWork>
int InChildWithHeadroom(size_t Headroom, TWork&& Work) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t limit = AddressSpaceInUse() + Headroom;
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(98);
    try {
      _exit(Work());
    } catch (...) {
      _exit(99);  // an exception left the reader
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MemoryLimitTest : public StoreTest {
 protected:
  TempDir dir;
};

TEST_F(MemoryLimitTest, RunningOutOfMemoryIsAFailedLoad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#endif
  // 48 MB of lines after a valid header, read with 16 MB to spare.
  qvmgen::QvmFile file;
  file.Records = {{10, 1}};
  std::string text = qvmgen::QvmText(file);
  text.resize(48u * 1000 * 1000, '\n');
  loader_test::WriteBytes(dir / "setup.qvm", text);
  const std::wstring path = Wide(dir / "setup.qvm");

  EXPECT_EQ(InChildWithHeadroom(16u << 20, [&] { return HeaderCode(path); }), hcParamLoadFailed);
  EXPECT_EQ(InChildWithHeadroom(16u << 20, [&] { return Store().LoadFromFile(path) ? 1 : 0; }), 0);
  // With room enough, the same file loads.
  EXPECT_EQ(InChildWithHeadroom(512u << 20, [&] { return HeaderCode(path); }), 0);
}

}  // namespace
