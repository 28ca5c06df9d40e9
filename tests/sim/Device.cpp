/*
 * Runs the simulated motor's I/O loop on a thread of its own and sends every received byte through
 * the protocol handlers under one mutex. Run polls three kinds of descriptor: an eventfd that Stop
 * writes to, each pseudo-terminal master and each UDP socket. Serial bytes build up in the
 * endpoint's Buffer, and ProcessStream offers them to Dispatch until a handler needs more. Each
 * datagram is offered to Dispatch whole. Dispatch asks the handlers in order, shapes the reply
 * with the fault knobs and stamps the new log records; the caller sends the reply and then Finish
 * runs the handler's after-action. The public accessors take the same lock as the loop.
 */
#include "tests/sim/Device.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "tests/sim/PtyEndpoint.h"
#include "tests/sim/UdpEndpoint.h"

namespace wuxsim {

namespace {

// The steady clock keeps the stale-input and hang-up deadlines independent of wall-clock changes.
uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A partial frame that gets no further bytes for this long is line noise.
constexpr uint64_t StaleInputMs = 500;
// How long a hung-up master (no slave opener) is left out of the poll set.
constexpr uint64_t HangupBackoffMs = 2;

}  // namespace

// Register 150 mirrors the address from the start, so a read of it matches Address before any
// SetAddress.
Device::Device(bool standardHandlers) {
  state_.Registers[RegMotorAddress] = state_.Address;
  if (standardHandlers) AddStandardHandlers();
}

Device::~Device() { Stop(); }

void Device::AddHandler(std::unique_ptr<ProtocolHandler> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.push_back(std::move(handler));
}

std::string Device::AddPty(const std::string& linkPath) {
  // The loop thread walks ptys_ and udps_ without the lock, so endpoints can only be added while
  // it is not running.
  if (running_) throw std::logic_error("add endpoints before Start");
  ptys_.push_back(std::make_unique<PtyEndpoint>(linkPath));
  return ptys_.back()->SlavePath();
}

void Device::AddUdp(const std::string& address, uint16_t port, bool hearBroadcast) {
  if (running_) throw std::logic_error("add endpoints before Start");
  udps_.push_back(std::make_unique<UdpEndpoint>(address, port, hearBroadcast));
}

void Device::Start() {
  if (running_) return;
  // Stop writes to this descriptor so that poll returns at once instead of waiting out its
  // time-out of up to 100 ms.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

// running_ is cleared before the wake so the loop exits at its next check, and the join comes
// before close so the loop never polls a closed descriptor.
void Device::Stop() {
  if (!running_) return;
  running_ = false;
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // The loop also wakes up by its poll time-out.
  }
  thread_.join();
  close(wakeFd_);
  wakeFd_ = -1;
}

int32_t Device::Register(int reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.Reg(reg);
}

void Device::SetRegister(int reg, int32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.Registers[reg] = value;
  // Only the low byte becomes the address: writing 0x1FF to register 150 makes the address 255.
  if (reg == RegMotorAddress) state_.Address = value & 0xFF;
}

int Device::Address() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.Address;
}

void Device::SetAddress(int address) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.Address = address;
  state_.Registers[RegMotorAddress] = address;
}

void Device::SetFaults(const FaultKnobs& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.Faults = faults;
  // Restarting the count makes DropFirst relative to this call: DropFirst 2 drops the next two
  // decoded requests, however many came before.
  state_.RequestCount = 0;
}

std::vector<RequestRecord> Device::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.Log;
}

void Device::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.Log.clear();
}

bool Device::WaitForRequests(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true at once if the log already holds n records; Dispatch notifies after each consumed
  // request.
  return logChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return state_.Log.size() >= n; });
}

std::string Device::DumpText() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream out;
  out << "address " << state_.Address << "\n";
  out << "safemode " << (state_.SafeMode ? 1 : 0) << "\n";
  for (const auto& [reg, value] : state_.Registers) out << "register " << reg << " " << value << "\n";
  for (const auto& [reg, value] : state_.ModuleRegisters) {
    out << "module " << reg << " " << value << "\n";
  }
  for (const auto& r : state_.Log) {
    out << "request " << r.Protocol << " " << r.Kind << " " << r.Address << " " << r.Register << " "
        << r.Value << " width=" << r.Width << (r.Dropped ? " dropped" : "")
        << (r.Answered ? " answered" : " unanswered") << "\n";
  }
  return out.str();
}

Device::Outcome Device::Dispatch(const uint8_t* data, size_t size, const RequestContext& ctx) {
  std::lock_guard<std::mutex> lock(mutex_);
  Outcome out;
  const size_t logBefore = state_.Log.size();
  // The decision is made before any handler runs, from the requests decoded so far: with DropFirst
  // 2, the requests seen at counts 0 and 1 are dropped. A negative DropFirst counts as 0.
  const bool drop = state_.RequestCount < static_cast<uint64_t>(std::max(0, state_.Faults.DropFirst));
  DeviceState before;
  // The whole state is copied only when the request will be dropped, so that its effects can be
  // rolled back.
  if (drop) before = state_;

  bool wantsMore = false;
  // The first handler that consumes the bytes wins. A NeedMore from any handler is remembered so
  // that bytes which may still become some protocol's frame are kept.
  for (auto& handler : handlers_) {
    HandleResult r = handler->Handle(data, size, ctx, state_);
    if (r.status == HandleResult::Status::Consumed) {
      out.result = std::move(r);
      break;
    }
    if (r.status == HandleResult::Status::NeedMore) wantsMore = true;
  }
  if (out.result.status != HandleResult::Status::Consumed) {
    // NeedMore outranks NotMine, so the caller waits rather than discarding a byte.
    out.result.status = wantsMore ? HandleResult::Status::NeedMore : HandleResult::Status::NotMine;
    return out;
  }

  // Only consumed requests count, dropped ones included.
  ++state_.RequestCount;
  auto& reply = out.result.reply;
  if (drop) {
    // The request never reached the device: undo its effects, keep the log.
    std::vector<RequestRecord> log = std::move(state_.Log);
    const uint64_t count = state_.RequestCount;
    const uint64_t noise = state_.NoiseBytes;
    state_ = std::move(before);
    state_.Log = std::move(log);
    state_.RequestCount = count;
    state_.NoiseBytes = noise;
    for (size_t i = logBefore; i < state_.Log.size(); ++i) state_.Log[i].Dropped = true;
    reply.clear();
    out.result.after = nullptr;
  } else if (state_.Faults.Silent) {
    reply.clear();
  } else if (!reply.empty() && state_.Faults.FaultyReplies != 0) {
    FaultKnobs& f = state_.Faults;
    if (f.CorruptIndex >= 0 && static_cast<size_t>(f.CorruptIndex) < reply.size()) {
      reply[static_cast<size_t>(f.CorruptIndex)] ^= f.CorruptXor;
    }
    // A 7-byte reply with ShortBy 3 leaves as 4 bytes; with ShortBy 9 it becomes empty and the
    // record reads unanswered.
    if (f.ShortBy > 0) reply.resize(reply.size() > static_cast<size_t>(f.ShortBy) ? reply.size() - f.ShortBy : 0);
    if (f.FaultyReplies > 0) --f.FaultyReplies;
  }
  // Stamping happens after shaping, so each record shows the reply as it actually left the device.
  for (size_t i = logBefore; i < state_.Log.size(); ++i) {
    state_.Log[i].Link = ctx.Link;
    state_.Log[i].Peer = ctx.Peer;
    state_.Log[i].Reply = reply;
    state_.Log[i].Answered = !reply.empty();
  }
  out.splitAt = state_.Faults.SplitAt;
  out.splitGapMs = state_.Faults.SplitGapMs;
  out.delayMs = state_.Faults.ReplyDelayMs;
  // The one-off knobs count down only when a reply leaves, so silent or dropped requests do not
  // use them up.
  if (!reply.empty()) {
    FaultKnobs& f = state_.Faults;
    if (f.LateReplies > 0) {
      --f.LateReplies;
      out.delayMs += f.LateByMs;
    }
    if (f.RepeatReplies > 0) {
      --f.RepeatReplies;
      out.repeat = true;
    }
    if (f.ForeignReplies > 0 && ctx.Link == LinkKind::Udp) {
      --f.ForeignReplies;
      out.foreignSender = f.ForeignSender;
    }
  }
  // Wakes any WaitForRequests caller to re-check the log size.
  logChanged_.notify_all();
  return out;
}

// Called by the loop after the reply has been written, so a state change made by the after-action
// follows the answer.
void Device::Finish(HandleResult& result) {
  if (!result.after) return;
  std::lock_guard<std::mutex> lock(mutex_);
  result.after(state_);
}

void Device::ProcessStream(PtyEndpoint& pty) {
  // The serial context carries no port and no peer.
  const RequestContext ctx{LinkKind::Serial, 0, {}};
  while (!pty.Buffer.empty()) {
    Outcome out = Dispatch(pty.Buffer.data(), pty.Buffer.size(), ctx);
    HandleResult& r = out.result;
    if (r.status == HandleResult::Status::NeedMore) return;
    if (r.status == HandleResult::Status::NotMine) {
      // No handler wants the leading byte: it is discarded and counted as noise, and matching
      // restarts one byte further on, which resynchronises on the next frame.
      pty.Buffer.erase(pty.Buffer.begin());
      With([](DeviceState& s) { return ++s.NoiseBytes; });
      continue;
    }
    // A consumed count of 0 is treated as 1 so the loop always makes progress, and the count is
    // capped at the buffer's size.
    const size_t n = std::min(r.consumed == 0 ? size_t{1} : r.consumed, pty.Buffer.size());
    pty.Buffer.erase(pty.Buffer.begin(), pty.Buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (!r.reply.empty()) {
      // The sleep runs on the loop thread, so every endpoint waits for it.
      if (out.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(out.delayMs));
      // A split applies only when the offset falls inside the reply: a 7-byte reply with SplitAt 3
      // goes out as 3 bytes, a pause, then 4 bytes. A repeat then follows as a third write.
      if (out.splitAt > 0 && out.splitAt < r.reply.size()) {
        pty.Write({r.reply.begin(), r.reply.begin() + static_cast<std::ptrdiff_t>(out.splitAt)});
        std::this_thread::sleep_for(std::chrono::milliseconds(out.splitGapMs));
        pty.Write({r.reply.begin() + static_cast<std::ptrdiff_t>(out.splitAt), r.reply.end()});
        if (out.repeat) pty.Write(r.reply);
      } else if (out.repeat) {
        // Without a split, both copies leave in a single write, back to back.
        std::vector<uint8_t> twice = r.reply;
        twice.insert(twice.end(), r.reply.begin(), r.reply.end());
        pty.Write(twice);
      } else {
        pty.Write(r.reply);
      }
    }
    Finish(r);
  }
}

void Device::ProcessDatagram(UdpEndpoint& udp, const std::vector<uint8_t>& datagram,
                             const void* peerPtr) {
  const sockaddr_in& peer = *static_cast<const sockaddr_in*>(peerPtr);
  // Answer only on the loopback network.
  if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) return;
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
  // Peer is recorded as "a.b.c.d:port" alongside the endpoint's port.
  const RequestContext ctx{LinkKind::Udp, udp.Port(),
                           std::string(host) + ":" + std::to_string(ntohs(peer.sin_port))};
  Outcome out = Dispatch(datagram.data(), datagram.size(), ctx);
  HandleResult& r = out.result;
  // A datagram cannot grow, so if no handler consumes it, all of its bytes count as noise at once.
  if (r.status != HandleResult::Status::Consumed) {
    With([&](DeviceState& s) { return s.NoiseBytes += datagram.size(); });
    return;
  }
  if (!r.reply.empty()) {
    if (out.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(out.delayMs));
    // The foreign copy leaves from another address before the real reply.
    if (!out.foreignSender.empty()) UdpEndpoint::SendFrom(out.foreignSender, r.reply, peer);
    // Over UDP a split becomes two datagrams with no pause between them, and a repeat is a
    // separate third datagram.
    if (out.splitAt > 0 && out.splitAt < r.reply.size()) {
      udp.Send({r.reply.begin(), r.reply.begin() + static_cast<std::ptrdiff_t>(out.splitAt)}, peer);
      udp.Send({r.reply.begin() + static_cast<std::ptrdiff_t>(out.splitAt), r.reply.end()}, peer);
    } else {
      udp.Send(r.reply, peer);
    }
    if (out.repeat) udp.Send(r.reply, peer);
  }
  Finish(r);
}

void Device::Run() {
  enum class Kind { Wake, Pty, Udp };
  struct Source {
    Kind kind;
    size_t index;
  };
  std::vector<pollfd> fds;
  std::vector<Source> sources;
  while (running_) {
    fds.clear();
    sources.clear();
    // The wake descriptor is always entry 0. sources runs parallel to fds, so entry k of revents
    // maps back to its endpoint.
    fds.push_back({wakeFd_, POLLIN, 0});
    sources.push_back({Kind::Wake, 0});
    const uint64_t now = NowMs();
    int timeout = 100;
    for (size_t i = 0; i < ptys_.size(); ++i) {
      PtyEndpoint& pty = *ptys_[i];
      // A hung-up master stays out of the poll set until its back-off ends, and the time-out
      // shrinks so it rejoins promptly.
      if (pty.HangupUntilMs > now) {
        timeout = std::min<int>(timeout, static_cast<int>(pty.HangupUntilMs - now));
        continue;
      }
      fds.push_back({pty.Fd(), POLLIN, 0});
      sources.push_back({Kind::Pty, i});
      // A pending partial frame caps the wait at 500 ms so the stale check below gets to run.
      if (!pty.Buffer.empty()) timeout = std::min<int>(timeout, static_cast<int>(StaleInputMs));
    }
    for (size_t i = 0; i < udps_.size(); ++i) {
      fds.push_back({udps_[i]->UnicastFd(), POLLIN, 0});
      sources.push_back({Kind::Udp, i});
      // The broadcast socket maps to the same endpoint index, so its requests are answered through
      // that endpoint's Send.
      if (udps_[i]->BroadcastFd() >= 0) {
        fds.push_back({udps_[i]->BroadcastFd(), POLLIN, 0});
        sources.push_back({Kind::Udp, i});
      }
    }
    // A failed poll rebuilds the set and waits again.
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    for (size_t k = 0; k < fds.size(); ++k) {
      const short ev = fds[k].revents;
      if (ev == 0) continue;
      switch (sources[k].kind) {
        case Kind::Wake:
          // The wake only ends the wait; running_ is checked at the top of the loop.
          break;
        case Kind::Pty: {
          PtyEndpoint& pty = *ptys_[sources[k].index];
          const size_t had = pty.Buffer.size();
          const bool open = pty.ReadAvailable();
          // LastInputMs moves only when new bytes arrived, which is what the stale check measures
          // from.
          if (pty.Buffer.size() > had) pty.LastInputMs = NowMs();
          ProcessStream(pty);
          // The line counts as hung up when the read reports it closed, or when POLLHUP comes
          // without POLLIN.
          if (!open || ((ev & POLLHUP) && !(ev & POLLIN))) {
            // Nobody holds the line: what is left of a frame is gone with it.
            pty.Buffer.clear();
            pty.HangupUntilMs = NowMs() + HangupBackoffMs;
          }
          break;
        }
        case Kind::Udp: {
          UdpEndpoint& udp = *udps_[sources[k].index];
          std::vector<uint8_t> datagram;
          sockaddr_in peer{};
          while (UdpEndpoint::Receive(fds[k].fd, datagram, peer)) ProcessDatagram(udp, datagram, &peer);
          break;
        }
      }
    }
    // A partial frame without further bytes for a while: drop its first byte.
    for (auto& p : ptys_) {
      // A partial frame that is 500 ms old loses one byte, counted as noise, before being
      // reprocessed. LastInputMs is reset, so a frame that is still stuck loses its next byte only
      // after another 500 ms.
      if (!p->Buffer.empty() && NowMs() - p->LastInputMs >= StaleInputMs) {
        p->Buffer.erase(p->Buffer.begin());
        With([](DeviceState& s) { return ++s.NoiseBytes; });
        p->LastInputMs = NowMs();
        ProcessStream(*p);
      }
    }
  }
}

}  // namespace wuxsim
