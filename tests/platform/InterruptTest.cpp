// The interrupt line of a console program: while armed, a signal writes its
// line and ends the process as the signal would; disarmed, each signal has
// the action it had before. Each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/Interrupt.h"

namespace {

std::string LineFor(int signalNumber) { return "interrupted by " + std::to_string(signalNumber); }

// A handler of the process's own, there before the line was armed.
extern "C" void OwnHandler(int) {
  const char text[] = "own handler\n";
  if (write(STDOUT_FILENO, text, sizeof text - 1) < 0) _exit(98);
  _exit(7);
}

struct ChildEnd {
  std::string output;
  int waitStatus = 0;
};

// Runs body in a forked child whose standard output is caught; the child
// ends with 99 should body return.
template <class Body>
ChildEnd InChild(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    body();
    _exit(99);
  }
  close(fds[1]);
  ChildEnd end;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) end.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, &end.waitStatus, 0);
  return end;
}

TEST(InterruptLine, ArmedSignalWritesItsLineAndDiesOfIt) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const ChildEnd end = InChild([&] {
      platform::ArmInterruptLine(LineFor);
      raise(signalNumber);
    });
    EXPECT_EQ(end.output, LineFor(signalNumber) + "\n");
    ASSERT_TRUE(WIFSIGNALED(end.waitStatus));
    EXPECT_EQ(WTERMSIG(end.waitStatus), signalNumber);
  }
}

TEST(InterruptLine, DisarmedSignalHasItsActionFromBefore) {
  const ChildEnd byDefault = InChild([] {
    platform::ArmInterruptLine(LineFor);
    platform::DisarmInterruptLine();
    raise(SIGINT);
  });
  EXPECT_EQ(byDefault.output, "");
  ASSERT_TRUE(WIFSIGNALED(byDefault.waitStatus));
  EXPECT_EQ(WTERMSIG(byDefault.waitStatus), SIGINT);

  const ChildEnd ownHandler = InChild([] {
    signal(SIGTERM, OwnHandler);
    platform::ArmInterruptLine(LineFor);
    platform::DisarmInterruptLine();
    raise(SIGTERM);
  });
  EXPECT_EQ(ownHandler.output, "own handler\n");
  ASSERT_TRUE(WIFEXITED(ownHandler.waitStatus));
  EXPECT_EQ(WEXITSTATUS(ownHandler.waitStatus), 7);
}

// A signal ignored before (nohup) is ignored while armed as well.
TEST(InterruptLine, IgnoredSignalStaysIgnored) {
  const ChildEnd end = InChild([] {
    signal(SIGHUP, SIG_IGN);
    platform::ArmInterruptLine(LineFor);
    raise(SIGHUP);
  });
  EXPECT_EQ(end.output, "");
  ASSERT_TRUE(WIFEXITED(end.waitStatus));
  EXPECT_EQ(WEXITSTATUS(end.waitStatus), 99);
}

}  // namespace
