#pragma once
// Programs the tests run as child processes: started with their arguments,
// extra environment and a working folder, standard output and error on one
// descriptor; run to their end with the output caught, or left running and
// interrupted as an impatient user would.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace wuxtest {

// argv: the program first, a path or a name looked up on PATH. env:
// "NAME=value" entries that replace or add to this process's environment.
// cwd: the child's working folder, "" for the current one.
class ChildProcess {
 public:
  // Standard output and error go to outFd; keep it close-on-exec, so that
  // the child holds only these copies. Throws when the program cannot start.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
               const std::string& cwd = "");
  // A child still running is interrupted.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // SIGTERM, and waits for the end.
  void Interrupt();
  // Sends the signal to a running child and returns at once.
  void Signal(int signalNumber);
  // Waits for the end: the exit status as a shell sees it (0..255), or
  // -1000 - the signal that ended it.
  int Wait();

 private:
  void Ended(int waitStatus);

  pid_t pid_ = -1;
  int status_ = -1000;
};

std::vector<std::string> SplitLines(const std::string& text);

struct ProgramRun {
  int Status = -1000;  // as ChildProcess::Wait gives it
  std::string Output;  // standard output and error
  std::vector<std::string> Lines() const { return SplitLines(Output); }
};

// Waits up to limitMs for the program's end; one still running then is
// interrupted (ended false). The status as ChildProcess::Wait gives it.
int WaitAtMost(ChildProcess& program, int limitMs, bool& ended);

// True when the output holds a sanitizer's report (AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer, ThreadSanitizer).
bool SanitizerReported(const std::string& output);

// Runs a program to its end (see ChildProcess for the arguments).
ProgramRun RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                    const std::string& cwd = "");

// A program left running with its output read line by line, as a test
// starts a server that announces itself on its first line. Interrupted at
// the end if it still runs.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The first line, or what came before the output ended or ms passed.
  std::string FirstLine(int ms);
  bool EndsWithin(int ms);
  // SIGTERM if it still runs; the exit status as ChildProcess::Wait gives it.
  int Stop();
  ChildProcess& Child() { return *child_; }

 private:
  int readFd_ = -1;
  std::unique_ptr<ChildProcess> child_;
  std::string output_;
};

}  // namespace wuxtest
