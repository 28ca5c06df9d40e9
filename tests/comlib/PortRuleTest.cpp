// The port rule: without the keep-open flag every operation opens the port
// before its exchange and closes it after; with the flag an open port stays
// open and a successful operation neither opens nor closes it. Opens and
// closes of the serial line are counted with inotify on the pseudo-terminal.
#include <memory>
#include <set>

#include "tests/comlib/ComLib.h"
#include "tests/support/LineLock.h"
#include "tests/support/LineOpenings.h"

namespace comlibtest {
namespace {

// True while the library holds the line (it takes an exclusive lock on it).
// Opens the line itself: take the counter's events afterwards.
bool HeldOpen(const std::string& slave) { return wuxtest::ProbeLine(slave) != wuxtest::LineLock::Free; }

class SerialPortRule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m.Configured());
    m.dev.SetRegister(7, 5);
    counter = std::make_unique<wuxtest::LineOpenings>(m.SlavePath());
    ASSERT_TRUE(counter->Watching());
  }
  int32_t Get() {
    int32_t v = 0;
    return m.lib.GetRegister(1, 7, &v);
  }
  void Silent() {
    wuxsim::FaultKnobs f;
    f.Silent = true;
    m.dev.SetFaults(f);
  }
  LinkedMotor m{Link::Serial, ""};
  std::unique_ptr<wuxtest::LineOpenings> counter;
};

TEST_F(SerialPortRule, WithoutKeepOpenEachOperationOpensAndCloses) {
  EXPECT_EQ(Get(), 1);
  EXPECT_EQ(m.lib.WriteRegister(1, 7, 6), 1);
  EXPECT_EQ(m.lib.ReadRegister(1, 7), 6);
  EXPECT_EQ(counter->Take(), std::make_pair(3, 3));
  EXPECT_FALSE(HeldOpen(m.SlavePath()));
  // The opening belongs to the exchange: an open port is opened anew.
  EXPECT_EQ(m.lib.OpenPort(), 1);
  counter->Take();
  EXPECT_EQ(Get(), 1);
  EXPECT_EQ(counter->Take(), std::make_pair(1, 2));
}

TEST_F(SerialPortRule, KeepOpenLeavesAnOpenPortAlone) {
  EXPECT_EQ(m.lib.setCacheStatus(true), 1);
  EXPECT_EQ(Get(), 1);  // the port was closed: this one opens it
  EXPECT_EQ(counter->Take(), std::make_pair(1, 0));
  EXPECT_EQ(Get(), 1);
  EXPECT_EQ(m.lib.WriteRegister(1, 7, 6), 1);
  EXPECT_EQ(m.lib.PutRegister16(1, 7, 8), 1);
  EXPECT_EQ(m.lib.ReadRegister16(1, 7), 8);
  EXPECT_EQ(counter->Take(), std::make_pair(0, 0));
  EXPECT_TRUE(HeldOpen(m.SlavePath()));
  counter->Take();  // our own look at the line
  EXPECT_EQ(m.lib.ClosePort(), 0);
  EXPECT_EQ(counter->Take(), std::make_pair(0, 1));
  EXPECT_FALSE(HeldOpen(m.SlavePath()));
  EXPECT_EQ(m.lib.setCacheStatus(false), 0);
}

// Each failed attempt of a retrying operation re-opens the port.
TEST_F(SerialPortRule, FailedAttemptsReopen) {
  Silent();
  EXPECT_EQ(Get(), 0);
  // Ten exchanges, each opened by the rule and re-opened after its failure.
  const auto [opens, closes] = counter->Take();
  EXPECT_EQ(opens, 20);
  EXPECT_EQ(closes, 20);
  EXPECT_FALSE(HeldOpen(m.SlavePath()));
}

TEST_F(SerialPortRule, FailedAttemptsReopenWithKeepOpen) {
  m.lib.setCacheStatus(true);
  EXPECT_EQ(m.lib.OpenPort(), 1);
  counter->Take();
  Silent();
  EXPECT_EQ(Get(), 0);
  // Only the re-opens after each failure: the port stays open in between.
  EXPECT_EQ(counter->Take(), std::make_pair(10, 10));
  EXPECT_TRUE(HeldOpen(m.SlavePath()));
}

TEST_F(SerialPortRule, SingleAttemptFailures) {
  Silent();
  EXPECT_EQ(m.lib.ReadRegister(1, 7), 0);  // no re-open
  EXPECT_EQ(counter->Take(), std::make_pair(1, 1));
  EXPECT_EQ(m.lib.WriteRegister(1, 7, 1), 0);  // one re-open
  EXPECT_EQ(counter->Take(), std::make_pair(2, 2));
}

// Over UDP the port never counts as open; Close disconnects the client, so
// without the flag every exchange leaves from a fresh socket.
TEST(UdpPortRule, KeepOpenKeepsTheSocket) {
  LinkedMotor m(Link::Udp, OwnAddress("4.1"));
  ASSERT_TRUE(m.Configured());
  int32_t v = 0;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(m.lib.GetRegister(1, 7, &v), 1);
  std::set<std::string> peers;
  for (const auto& r : m.dev.Requests()) peers.insert(r.Peer);
  EXPECT_GT(peers.size(), 1u) << Traffic(m.dev);

  m.dev.ClearRequests();
  m.lib.setCacheStatus(true);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(m.lib.GetRegister(1, 7, &v), 1);
  peers.clear();
  for (const auto& r : m.dev.Requests()) peers.insert(r.Peer);
  EXPECT_EQ(peers.size(), 1u) << Traffic(m.dev);
}

}  // namespace
}  // namespace comlibtest
