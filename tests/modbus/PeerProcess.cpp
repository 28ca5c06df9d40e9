/*
 * Runs a peer program as a child process whose stdin is one pipe and whose stdout and stderr share
 * another, and talks to it in lines. ReadLine keeps unread output in pending_ and hands it out one
 * line at a time, so any lines after "ready" stay buffered for Word. The destructor sends "quit"
 * and closes the child's input. It then waits about two seconds (100 checks, 20 ms apart) before
 * it kills and reaps the child.
 */
#include "tests/modbus/PeerProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace modbustest {

PeerProcess::PeerProcess(const std::vector<std::string>& args) {
  // A peer that died must not take the test with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  // `in` carries commands to the child, and `out` carries its output back.
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  // execv needs a null-terminated array of non-const pointers. These point into `args`.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // Stderr goes to the same pipe so that WaitReady can report error text.
    dup2(out[1], STDERR_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    // Only the parent then holds the other ends, so the child's exit gives the parent end-of-file.
    close(out[1]);
    execv(argv[0], argv.data());
    // This is reached only when execv failed.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    const char quit[] = "quit\n";
    // With SIGPIPE ignored, a write to a child that is gone fails here instead of ending the test.
    if (write(toChild_, quit, sizeof quit - 1) < 0) {
      // Already gone; reaped below.
    }
    close(toChild_);
    // Give it a moment to leave by itself, then end it.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(20000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  close(fromChild_);
}

// Returns the next buffered line without its newline. It returns false after the deadline, leaving
// `line` untouched, or at end of output, giving back the unterminated rest.
bool PeerProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    // A poll that times out or is interrupted goes around again, and the deadline check ends the
    // loop.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fromChild_, buf, sizeof buf);
    if (n <= 0) {
      line = pending_;
      pending_.clear();
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool PeerProcess::WaitReady(int timeoutMs, std::string& output) {
  std::string line;
  // Each ReadLine gets the full timeoutMs, so a child that keeps printing can hold this loop
  // longer than that.
  while (ReadLine(line, timeoutMs)) {
    if (line == "ready") return true;
    output += line + "\n";
  }
  output += line;
  return false;
}

long PeerProcess::Word(int address) {
  const std::string cmd = "get " + std::to_string(address) + "\n";
  if (write(toChild_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size())) return -1;
  std::string line;
  if (!ReadLine(line, 5000)) return -1;
  try {
    return std::stol(line);
  } catch (...) {
    return -1;
  }
}

}  // namespace modbustest
