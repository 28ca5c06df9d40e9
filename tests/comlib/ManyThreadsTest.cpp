// Several threads calling the library at once, as a program with a polling
// thread or a Python tool does: the calls take their turns on the one link.
// Each thread reads a register of its own with a known value and writes and
// reads back another of its own. No call may fail, no value may be another
// thread's, every acknowledged write must have reached the motor exactly
// once and in order, and the library must not leak descriptors. A single
// read may miss its time-out on a loaded machine, now and then.
#include <string>
#include <thread>
#include <vector>

#include "tests/comlib/ComLib.h"

namespace comlibtest {
namespace {

// Thread t reads KnownRegister(t), which holds KnownValue(t), and writes
// WrittenRegister(t).
int KnownRegister(int t) { return 20 + 2 * t; }
int WrittenRegister(int t) { return 21 + 2 * t; }
int32_t KnownValue(int t) { return 1000 * (t + 1) + 7; }

// What one thread saw: its failed calls and wrong values as text, the
// values of its acknowledged writes in order, and how many of its single
// reads got no answer in time.
struct Outcome {
  std::vector<std::string> Faults;
  std::vector<int64_t> Acknowledged;
  int LateReads = 0;
};

Outcome Caller(ComLib& lib, int t, int rounds) {
  Outcome out;
  auto fault = [&](int round, const std::string& what) {
    if (out.Faults.size() < 5) out.Faults.push_back("round " + std::to_string(round) + ": " + what);
  };
  for (int round = 0; round < rounds; ++round) {
    const int32_t known = lib.ReadRegister(1, KnownRegister(t));
    if (known == 0) {
      // One attempt only: on a loaded machine (the sanitizer builds, other
      // suites beside) an answer can miss the read's time-out. Read again
      // with retries; a wrong value is a fault either way.
      ++out.LateReads;
      int32_t again = 0;
      if (lib.GetRegister(1, KnownRegister(t), &again) != 1 || again != KnownValue(t)) {
        fault(round, "ReadRegister gave 0, GetRegister " + std::to_string(again));
      }
    } else if (known != KnownValue(t)) {
      fault(round, "ReadRegister gave " + std::to_string(known));
    }
    const int32_t value = t * 100000 + round;
    if (lib.WriteRegister(1, WrittenRegister(t), value) == 1) {
      out.Acknowledged.push_back(value);
    } else {
      fault(round, "WriteRegister failed");
    }
    int32_t back = -1;
    if (lib.GetRegister(1, WrittenRegister(t), &back) != 1) {
      fault(round, "GetRegister failed");
    } else if (back != value) {
      fault(round, "GetRegister gave " + std::to_string(back) + " after writing " + std::to_string(value));
    }
  }
  return out;
}

struct Cell {
  Link link;
  bool keepOpen;
  int threads;
};
void PrintTo(const Cell& c, std::ostream* os) {
  *os << LinkName(c.link) << (c.keepOpen ? "_KeepOpen_" : "_OpenEachTime_") << c.threads << "Threads";
}

class ManyThreads : public ::testing::TestWithParam<Cell> {};

TEST_P(ManyThreads, CallsTakeTurns) {
  const Cell& c = GetParam();
  LinkedMotor m(c.link, OwnAddress("7.1"));
  ASSERT_TRUE(m.Configured());
  for (int t = 0; t < c.threads; ++t) m.dev.SetRegister(KnownRegister(t), KnownValue(t));
  m.lib.setCacheStatus(c.keepOpen);
  // A serial port opened for each exchange pauses 10 ms at every opening and
  // closing; fewer rounds keep the run short.
  const int rounds = c.link == Link::Udp ? 1000 : (c.keepOpen ? 400 : 25);

  ASSERT_EQ(m.lib.ReadRegister(1, KnownRegister(0)), KnownValue(0));
  m.lib.ClosePort();
  const size_t descriptors = OpenFiles();
  m.dev.ClearRequests();

  std::vector<Outcome> outcomes(static_cast<size_t>(c.threads));
  std::vector<std::thread> callers;
  for (int t = 0; t < c.threads; ++t) {
    callers.emplace_back([&, t] { outcomes[static_cast<size_t>(t)] = Caller(m.lib, t, rounds); });
  }
  for (std::thread& caller : callers) caller.join();
  m.lib.ClosePort();

  const std::vector<wuxsim::RequestRecord> requests = m.dev.Requests();
  for (int t = 0; t < c.threads; ++t) {
    const Outcome& o = outcomes[static_cast<size_t>(t)];
    EXPECT_TRUE(o.Faults.empty()) << "thread " << t << ": " << ::testing::PrintToString(o.Faults);
    // A read that misses its time-out now and then is the machine's load; one
    // that fails often is not.
    EXPECT_LE(o.LateReads, rounds / 5) << "thread " << t << ": single reads without an answer in time";
    std::vector<int64_t> reached;
    for (const wuxsim::RequestRecord& r : requests) {
      if (r.Kind == "write" && r.Register == WrittenRegister(t)) reached.push_back(r.Value);
    }
    EXPECT_EQ(reached, o.Acknowledged) << "thread " << t << ": writes that reached the motor";
    EXPECT_EQ(o.Acknowledged.size(), static_cast<size_t>(rounds)) << "thread " << t;
    EXPECT_EQ(m.dev.Register(WrittenRegister(t)), t * 100000 + rounds - 1) << "thread " << t;
  }
  EXPECT_EQ(OpenFiles(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Links, ManyThreads,
                         ::testing::Values(Cell{Link::Serial, false, 2}, Cell{Link::Serial, false, 4},
                                           Cell{Link::Serial, true, 2}, Cell{Link::Serial, true, 4},
                                           Cell{Link::Udp, false, 2}, Cell{Link::Udp, false, 4},
                                           Cell{Link::Udp, true, 2}, Cell{Link::Udp, true, 4}),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace comlibtest
