#pragma once
// What a simulated device knows: its registers and modes, the requests it has
// decoded, and the fault knobs that make it misbehave on purpose. Protocol
// handlers read and change it while the device holds its lock; tests reach it
// through Device::With or the Device accessors.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wuxsim {

enum class LinkKind { Serial, Udp };

// One request a handler decoded: what reached the device.
struct RequestRecord {
  std::string Protocol;  // the handler's Name(): "native", ...
  std::string Kind;      // "read", "write", or a handler's own word
  int Address = 0;
  int64_t Register = 0;
  int64_t Value = 0;
  int Width = 0;  // value bytes a write carried, 0 when none
  std::vector<uint8_t> Frame;
  std::vector<uint8_t> Reply;  // what left the device, after the fault knobs
  LinkKind Link = LinkKind::Serial;
  std::string Peer;  // UDP: the sender as "a.b.c.d:port"; serial: empty
  bool Dropped = false;   // lost by the DropFirst knob: no effect, no answer
  bool Answered = false;  // a reply left the device
};

// Misbehaviour on purpose. Applied by the device to every handler's replies.
struct FaultKnobs {
  bool Silent = false;     // decode and act on requests, answer none
  int DropFirst = 0;       // the first K decoded requests are lost (no effect, no answer)
  int CorruptIndex = -1;   // reply byte at this index is XORed with CorruptXor
  uint8_t CorruptXor = 0x01;
  int ShortBy = 0;         // this many bytes are cut off the end of a reply
  int FaultyReplies = -1;  // replies that CorruptIndex / ShortBy apply to; -1: all
  size_t SplitAt = 0;      // >0: the reply leaves as two transfers (datagrams) at this offset
  int SplitGapMs = 5;      // serial line: pause between the two parts of a split reply
  int ReplyDelayMs = 0;    // wait before answering
  // One-off answers out of turn, each counting down per reply that leaves:
  int RepeatReplies = 0;   // the next this many replies leave twice, back to back (in one
                           // transfer on a serial line, as two datagrams over UDP)
  int LateReplies = 0;     // the next this many replies leave LateByMs late
  int LateByMs = 0;
  int ForeignReplies = 0;     // UDP: the next this many replies are preceded by a copy sent
  std::string ForeignSender{};  // from this address (127.0.0.0/8): a datagram of another sender
};

struct DeviceState {
  // Device address of the native protocol; 255 is always answered too.
  int Address = 1;
  // Native registers, 32-bit values; absent registers read as 0.
  std::map<int, int32_t> Registers;
  // Module (netX) registers, 32-bit numbers.
  std::map<uint32_t, int32_t> ModuleRegisters;
  bool SafeMode = false;
  // Whatever else a protocol keeps (flash blocks, an ePLC program, AT settings...).
  std::map<std::string, std::vector<uint8_t>> Blobs;
  // Data bytes in a native read reply (the motor sends 4).
  int NativeReadDataBytes = 4;

  FaultKnobs Faults;
  std::vector<RequestRecord> Log;
  uint64_t RequestCount = 0;  // decoded requests, the DropFirst count runs on it
  uint64_t NoiseBytes = 0;    // bytes no handler wanted
  bool LogRequests = true;    // false: Record keeps nothing (long benchmark runs)

  int32_t Reg(int reg) const {
    auto it = Registers.find(reg);
    return it == Registers.end() ? 0 : it->second;
  }
  void Record(RequestRecord r) {
    if (LogRequests) Log.push_back(std::move(r));
  }
};

}  // namespace wuxsim
