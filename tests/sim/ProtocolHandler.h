#pragma once
// EXTENSION POINT of the device simulator.
//
// A device (Device.h) holds a list of protocol handlers and a set of
// endpoints (a pseudo-terminal, UDP sockets). Every byte that reaches an
// endpoint is offered to the handlers in the order they were added:
//
//  - serial (pty): Handle gets all bytes buffered so far, starting at the
//    oldest; over UDP: exactly one datagram.
//  - Handle answers with one of
//      HandleResult::NeedMore()  the bytes are the start of one of my frames;
//                                wait for more (over UDP the datagram is dropped)
//      HandleResult::NotMine()   not a frame of mine; the next handler is asked.
//                                When no handler wants the first byte, the
//                                device discards it as line noise.
//      HandleResult::Done(n, reply[, after])
//                                I took the first n bytes; send `reply` (may be
//                                empty: no answer), then run `after` (e.g. a
//                                new device address that holds only once the
//                                acknowledgement has gone out).
//  - Handle runs on the device thread while the device holds its lock, with
//    the shared DeviceState: register map, module register map, safe-mode
//    flag, free-form blobs, request log. A handler records every request it
//    decoded with state.Record(...), so that tests can assert on what reached
//    the device. It changes the state freely: when the DropFirst knob loses
//    the request, the device undoes the changes and marks the log entry.
//  - The fault knobs (DeviceState::Faults) are applied by the device to the
//    reply a handler returns; handlers need not look at them.
//  - RequestContext tells which link and local port the bytes came in on, so
//    that e.g. a Modbus-over-UDP handler answers on port 502 only.
//
// To add a protocol: derive a class in its own file pair under tests/sim/,
// and add one line to HandlerCatalog.cpp (the standard set every Device and
// the wux_sim program get) or add it to a device in a test with AddHandler.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim/DeviceState.h"

namespace wuxsim {

struct RequestContext {
  LinkKind Link = LinkKind::Serial;
  uint16_t LocalPort = 0;  // UDP: the port the datagram was sent to; serial: 0
  std::string Peer;        // UDP: the sender as "a.b.c.d:port"; serial: empty
};

struct HandleResult {
  enum class Status { NeedMore, NotMine, Consumed };
  Status status = Status::NotMine;
  size_t consumed = 0;
  std::vector<uint8_t> reply;
  std::function<void(DeviceState&)> after;

  static HandleResult NeedMore() { return {Status::NeedMore, 0, {}, {}}; }
  static HandleResult NotMine() { return {Status::NotMine, 0, {}, {}}; }
  static HandleResult Done(size_t n, std::vector<uint8_t> reply,
                           std::function<void(DeviceState&)> after = {}) {
    return {Status::Consumed, n, std::move(reply), std::move(after)};
  }
};

class ProtocolHandler {
 public:
  virtual ~ProtocolHandler() = default;
  // Short name, stored as RequestRecord::Protocol.
  virtual std::string Name() const = 0;
  virtual HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                              DeviceState& state) = 0;
};

}  // namespace wuxsim
