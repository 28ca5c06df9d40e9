/*
 * Starts test programs with posix_spawnp, with stdout and stderr joined on one descriptor, and
 * tracks their exit status. ChildProcess owns the pid, and Running, Wait and Interrupt reap it
 * through Ended, which records the status and clears the pid so later calls return the stored
 * status. RunToEnd and RunningProgram both start through StartPiped: RunToEnd reads to end of file
 * and then waits, while RunningProgram keeps the pipe for FirstLine and ends the child in Stop or
 * on destruction.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/support/Timing.h"

extern char** environ;

namespace wuxtest {
namespace {

// This process's environment with `extra` over it: an entry of the same
// name is replaced, since the child's getenv would find the first one.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t equals = entry.find('=');
    // The name keeps its '=', so "PATH=" does not match "PATHX=...". An entry without '=' is
    // compared whole.
    const std::string name = equals == std::string::npos ? entry : entry.substr(0, equals + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) out.push_back(entry);
  }
  // Extras go after the kept entries, so each overridden name appears once.
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The pointers are valid only while strings lives and is not resized. The trailing null ends the
// list, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
                           const std::string& cwd) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  // Copied because Pointers needs non-const strings.
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = Environment(env);
  const std::vector<char*> argp = Pointers(args);
  const std::vector<char*> envp = Pointers(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both stdout and stderr land on outFd, so messages and errors arrive interleaved on one stream.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // On failure pid_ becomes -1, so the destructor's Interrupt does nothing.
  const int rc = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() { Interrupt(); }

void ChildProcess::Ended(int waitStatus) {
  // An exit gives its code, and a signal gives -1000 minus its number: SIGTERM (15) gives -1015.
  status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1000 - WTERMSIG(waitStatus);
  pid_ = -1;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // Zero means still alive, and any other result is taken as ended.
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  Ended(status);
  return false;
}

void ChildProcess::Interrupt() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  Wait();
}

void ChildProcess::Signal(int signalNumber) {
  if (Running()) kill(pid_, signalNumber);
}

int ChildProcess::Wait() {
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    Ended(status);
  }
  return status_;
}

// Newlines are dropped, and a final newline adds no empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

// Starts the program with its output going into a new pipe, whose read end
// (close-on-exec) comes back in readFd; the child holds the only write end.
std::unique_ptr<ChildProcess> StartPiped(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                         const std::string& cwd, int& readFd) {
  int fds[2];
  // The read end is close-on-exec, so the child does not inherit it. dup2 clears that flag on the
  // child's copies 1 and 2.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::unique_ptr<ChildProcess> child;
  try {
    child = std::make_unique<ChildProcess>(argv, env, fds[1], cwd);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // Closing the parent's write end lets reads see end of file once the child and its heirs exit.
  close(fds[1]);
  readFd = fds[0];
  return child;
}

}  // namespace

ProgramRun RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& cwd) {
  int readFd = -1;
  const std::unique_ptr<ChildProcess> child = StartPiped(argv, env, cwd, readFd);
  ProgramRun run;
  char buffer[4096];
  // Reads until end of file, then reaps the child.
  for (ssize_t n; (n = read(readFd, buffer, sizeof buffer)) > 0;) run.Output.append(buffer, static_cast<size_t>(n));
  close(readFd);
  run.Status = child->Wait();
  return run;
}

int WaitAtMost(ChildProcess& program, int limitMs, bool& ended) {
  // A child still running at the limit gets SIGTERM. ended tells the caller which case happened.
  ended = WaitFor([&] { return !program.Running(); }, limitMs);
  if (!ended) program.Interrupt();
  return program.Wait();
}

bool SanitizerReported(const std::string& output) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                           "WARNING: ThreadSanitizer"}) {
    if (output.find(mark) != std::string::npos) return true;
  }
  return false;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv)
    : child_(StartPiped(argv, {}, "", readFd_)) {}

RunningProgram::~RunningProgram() {
  // The child is ended first, through ChildProcess's destructor, and only then is the pipe's read
  // end closed.
  child_.reset();
  close(readFd_);
}

// Gathers output into output_ until it holds a newline, time runs out, or end of file comes. It
// returns the text before the first newline, or everything read when there is none, and later
// calls answer from the same buffer.
std::string RunningProgram::FirstLine(int ms) {
  const auto start = Clock::now();
  while (output_.find('\n') == std::string::npos) {
    // The time left is recomputed each round, so all polls together stay within ms.
    const int left = ms - static_cast<int>(MsSince(start));
    pollfd p{readFd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buffer[512];
    const ssize_t n = read(readFd_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<size_t>(n));
  }
  return output_.substr(0, output_.find('\n'));
}

bool RunningProgram::EndsWithin(int ms) {
  return WaitFor([&] { return !child_->Running(); }, ms);
}

// A child that already exited keeps its own status, such as 2 for a refused argument. Otherwise it
// gets SIGTERM, and the status comes from how it ended.
int RunningProgram::Stop() {
  child_->Interrupt();
  return child_->Wait();
}

}  // namespace wuxtest
