// While the serial transport is open with received bytes not yet taken, the
// connected worker leaves PROFIBUS requests waiting; they are served once the
// transport is quiet. The bytes are left by an AT exchange with the port kept
// open (its reply's last byte stays in the input ring), on a pseudo-terminal
// that COM5 points to.
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "platform/AnsiString.h"
#include "tests/profibus/ProfibusFixture.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace profibus_test {
namespace {

// A pseudo-terminal pair; COM5 in a folder of its own (WUX_COM_DIR) points
// to its slave.
class Pty {
 public:
  Pty() { pty_.LinkAs(dir_.Com(5)); }

  // Waits up to ms for a carriage return from the library, then answers.
  void AnswerOneLine(const std::string& reply, int ms) {
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    while (got.find('\r') == std::string::npos && MsSince(start) < ms) {
      pollfd p{pty_.Master(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[64];
      const ssize_t n = read(pty_.Master(), buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    if (write(pty_.Master(), reply.data(), reply.size()) < 0) ADD_FAILURE() << "pty write";
  }

 private:
  wuxtest::ComDir dir_{"wux-profi-pty-"};
  wuxtest::PseudoTerminal pty_;
};

TEST(ProfiTransportBusy, RequestsWaitWhileThePortHoldsUnreadBytes) {
  Pty pty;  // names its folder in WUX_COM_DIR before the library runs any thread of ours

  SimDriver driver;
  ComLib lib;
  ASSERT_TRUE(driver.Load(kDriverDir)) << dlerror();
  ASSERT_TRUE(lib.Load(kComLibPath)) << lib.Error();

  ASSERT_EQ(lib.SetDllPath(kDriverDir.c_str()), 1);
  ASSERT_EQ(lib.ConfigureProfibus(3, 7), 1);
  ASSERT_EQ(lib.OpenProfiConnection(), 14);

  // An AT exchange with the port kept open leaves a byte in the input ring.
  ASSERT_EQ(lib.ConfigureSerial(5, 19200), 1);
  ASSERT_EQ(lib.setCacheStatus(true), 1);
  std::thread module([&] { pty.AnswerOneLine("X\r\nOK\r\n", 3000); });
  std::vector<AnsiString> reply;
  lib.SendAT(L"X", L"", &reply);
  module.join();

  // The read request waits until the port is closed.
  int64_t readsBeforeClose = -1;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    readsBeforeClose = driver.Get("DPReadSlaveData");
    lib.ClosePort();
  });
  TProfiSlaveRecord record{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lib.ReadProfiBusData(&record), 1);
  EXPECT_GE(MsSince(start), 1200);
  closer.join();
  EXPECT_EQ(readsBeforeClose, 0);
  EXPECT_GE(driver.Get("DPReadSlaveData"), 1);

  lib.Unload();
  driver.Unload();
}

}  // namespace
}  // namespace profibus_test
