/*
 * Implements the test's device end of a serial line: the constructor links the pseudo-terminal's
 * slave as COM<n> in the private folder, and Send and Receive work on the master end, each bounded
 * in time.
 */
#include "tests/transport/PtyPair.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

PtyPair::PtyPair(int comNumber) : com_(comNumber) { pty_.LinkAs(dir_.Com(com_)); }

PtyPair::~PtyPair() { unsetenv("WUX_COM_DIR"); }

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(Master(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    pollfd p{Master(), POLLOUT, 0};
    // Write took nothing: wait up to 5 s for room on the master, and throw rather than spin when
    // none comes.
    if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("pty master write stalled");
  }
}

std::vector<uint8_t> PtyPair::Receive(size_t n, int timeoutMs) {
  std::vector<uint8_t> out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // A passed deadline, a poll timeout or a read of 0 ends the loop early, so the result may hold
    // fewer than n bytes.
    if (left.count() <= 0) break;
    pollfd p{Master(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[4096];
    const size_t want = std::min(sizeof buf, n - out.size());
    const ssize_t got = read(Master(), buf, want);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

// SIZE_MAX is never reached, so only the timeout or the line closing ends the read.
std::vector<uint8_t> PtyPair::ReceiveAll(int timeoutMs) { return Receive(SIZE_MAX, timeoutMs); }
