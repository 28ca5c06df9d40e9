// COM numbers of one folder (a Wine prefix's dosdevices) shared by the
// servers of tests that run at once: never the same number twice, a number
// asked for is waited for while another holds it, and a number comes free
// with its link when its motor's connection ends, or when a server that held
// it died and left the link behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "tests/simserver/ControlProtocol.h"
#include "tests/simserver/LinkFiles.h"
#include "tests/simserver/SimServer.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/RemoteMotor.h"

namespace {

using simserver_test::Exists;

class ComNumbers : public ::testing::Test {
 protected:
  // Two servers on one folder, as two test programs in one prefix.
  wuxtest::TempDir comDir_{"wux_simserver_"};
  wuxsim::SimServer first_{wuxtest::OwnAddress("0.1"), comDir_.Path()};
  wuxsim::SimServer second_{wuxtest::OwnAddress("0.2"), comDir_.Path()};
  std::string Com(int n) const { return comDir_ / ("com" + std::to_string(n)); }
  std::string LinkTarget(int n) const { return simserver_test::LinkTarget(Com(n)); }
};

TEST_F(ComNumbers, ServersSharingAFolderNeverHandOutOneNumberTwice) {
  wuxwin::RemoteMotor a(first_.Endpoint());
  wuxwin::RemoteMotor b(second_.Endpoint());
  wuxwin::RemoteMotor c(first_.Endpoint());
  const int na = a.AddPty();
  const int nb = b.AddPty();
  const int nc = c.AddPty();
  EXPECT_EQ(na, wuxsim::control::FirstAutoCom);
  EXPECT_NE(na, nb);
  EXPECT_NE(nb, nc);
  EXPECT_NE(na, nc);
  EXPECT_EQ(LinkTarget(na), a.SlavePath());
  EXPECT_EQ(LinkTarget(nb), b.SlavePath());
  EXPECT_EQ(LinkTarget(nc), c.SlavePath());
}

// The connection's end removes the motor, its link and its lock; the number
// is free for the next at once.
TEST_F(ComNumbers, NumberComesFreeWithItsLinkWhenTheConnectionEnds) {
  auto a = std::make_unique<wuxwin::RemoteMotor>(first_.Endpoint());
  const int n = a->AddPty();
  ASSERT_TRUE(Exists(Com(n)));
  a.reset();
  EXPECT_TRUE(wuxtest::WaitFor([&] { return !Exists(Com(n)) && !Exists(Com(n) + ".lock"); }, 2000));
  wuxwin::RemoteMotor b(second_.Endpoint());
  const auto start = wuxtest::Clock::now();
  EXPECT_EQ(b.AddPty(n), n);
  EXPECT_LT(wuxtest::MsSince(start), 1000);
  EXPECT_EQ(b.AddPty(), n == wuxsim::control::FirstAutoCom ? n + 1 : wuxsim::control::FirstAutoCom);
}

TEST_F(ComNumbers, NumberAskedForIsWaitedForWhileAnotherHoldsIt) {
  auto holder = std::make_unique<wuxwin::RemoteMotor>(first_.Endpoint());
  ASSERT_EQ(holder->AddPty(3), 3);
  wuxwin::RemoteMotor waiter(second_.Endpoint());
  const auto start = wuxtest::Clock::now();
  auto taken = std::async(std::launch::async, [&] { return waiter.AddPty(3); });
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  holder.reset();
  EXPECT_EQ(taken.get(), 3);
  EXPECT_GE(wuxtest::MsSince(start), 400);
  EXPECT_EQ(LinkTarget(3), waiter.SlavePath());
  // One motor cannot hold a number twice; asking again is refused at once.
  EXPECT_THROW(waiter.AddPty(3), wuxwin::ServerRefused);
}

// A server killed before it could clean up leaves its link (and lock file)
// behind but no lock: the next one takes the number and its link.
TEST_F(ComNumbers, LinkOfADeadServerIsReplaced) {
  const int n = wuxsim::control::FirstAutoCom;
  ASSERT_EQ(symlink("/nonexistent/pts", Com(n).c_str()), 0);
  FILE* lock = fopen((Com(n) + ".lock").c_str(), "w");
  ASSERT_NE(lock, nullptr);
  fclose(lock);
  wuxwin::RemoteMotor a(first_.Endpoint());
  EXPECT_EQ(a.AddPty(), n);
  EXPECT_EQ(LinkTarget(n), a.SlavePath());
}

}  // namespace
