// Several Windows threads calling the DLL at once, as a program with a
// polling thread does: the calls take their turns on the one link. Each
// thread reads a register of its own with a known value and writes and reads
// back another of its own; no value may be another thread's, and every
// acknowledged write must reach the motor once and in order.
#include <thread>

#include "tests/win32/comlib/ComDll.h"

namespace comlibwin {
namespace {

int KnownRegister(int t) { return 20 + 2 * t; }
int WrittenRegister(int t) { return 21 + 2 * t; }
int32_t KnownValue(int t) { return 1000 * (t + 1) + 7; }

struct Outcome {
  std::vector<std::string> Faults;
  std::vector<int64_t> Acknowledged;
  int LateReads = 0;
};

Outcome Caller(ComDll& dll, int t, int rounds) {
  Outcome out;
  auto fault = [&](int round, const std::string& what) {
    if (out.Faults.size() < 5) out.Faults.push_back("round " + std::to_string(round) + ": " + what);
  };
  for (int round = 0; round < rounds; ++round) {
    const int32_t known = dll.ReadRegister(1, KnownRegister(t));
    if (known == 0) {
      // One attempt only: on a loaded machine an answer can miss its
      // time-out now and then. Read again with retries; a wrong value is a
      // fault either way.
      ++out.LateReads;
      int32_t again = 0;
      if (dll.GetRegister(1, KnownRegister(t), &again) != 1 || again != KnownValue(t)) {
        fault(round, "ReadRegister gave 0, GetRegister " + std::to_string(again));
      }
    } else if (known != KnownValue(t)) {
      fault(round, "ReadRegister gave " + std::to_string(known));
    }
    const int32_t value = t * 100000 + round;
    if (dll.WriteRegister(1, WrittenRegister(t), value) == 1) {
      out.Acknowledged.push_back(value);
    } else {
      fault(round, "WriteRegister failed");
    }
    int32_t back = -1;
    if (dll.GetRegister(1, WrittenRegister(t), &back) != 1) {
      fault(round, "GetRegister failed");
    } else if (back != value) {
      fault(round, "GetRegister gave " + std::to_string(back) + " after writing " + std::to_string(value));
    }
  }
  return out;
}

class ManyThreads : public ::testing::TestWithParam<Link> {};

TEST_P(ManyThreads, CallsTakeTurns) {
  constexpr int Threads = 4;
  const int rounds = GetParam() == Link::Udp ? 300 : 150;
  LinkedMotor m;
  for (int t = 0; t < Threads; ++t) m.motor.SetRegister(KnownRegister(t), KnownValue(t));
  m.Connect(GetParam(), "11.1");
  // The port stays open: the calls of all threads share the one handle.
  ASSERT_EQ(m.dll.setCacheStatus(1), 1);

  std::vector<Outcome> outcomes(Threads);
  std::vector<std::thread> callers;
  for (int t = 0; t < Threads; ++t) {
    callers.emplace_back([&, t] { outcomes[static_cast<size_t>(t)] = Caller(m.dll, t, rounds); });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(m.dll.ClosePort(), 0);

  const auto requests = m.motor.Requests();
  for (int t = 0; t < Threads; ++t) {
    const Outcome& o = outcomes[static_cast<size_t>(t)];
    EXPECT_TRUE(o.Faults.empty()) << "thread " << t << ": " << ::testing::PrintToString(o.Faults);
    EXPECT_LE(o.LateReads, rounds / 5) << "thread " << t << ": single reads without an answer in time";
    std::vector<int64_t> reached;
    for (const wuxsim::RequestRecord& r : requests) {
      if (r.Kind == "write" && r.Register == WrittenRegister(t)) reached.push_back(r.Value);
    }
    EXPECT_EQ(reached, o.Acknowledged) << "thread " << t << ": writes that reached the motor";
    EXPECT_EQ(o.Acknowledged.size(), static_cast<size_t>(rounds)) << "thread " << t;
    EXPECT_EQ(m.motor.Register(WrittenRegister(t)), t * 100000 + rounds - 1) << "thread " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ManyThreads, ::testing::Values(Link::Com, Link::Udp), LinkParamName);

}  // namespace
}  // namespace comlibwin
