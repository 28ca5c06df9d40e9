#pragma once
// The motor's side of Modbus: read holding registers (3) and write multiple
// registers (16), as RTU frames (slave, PDU, CRC-16) on the serial line or in
// UDP datagrams, and as MBAP frames (transaction, protocol 0, length, unit,
// PDU) in datagrams to UDP port 502 (on the serial line with MbapOnSerial).
//
// The Modbus registers are 16-bit words over the native register map: word
// address a is native register a / 2, its low half when a is even, its high
// half when a is odd. So a 32-bit register R is the word pair 2R (low) and
// 2R + 1 (high); a Siemens address 40000 + 2R lands on native register
// 20000 + R.
//
// RTU frames with a bad CRC are line noise. An RTU frame for another slave
// than the device address is taken off the line and not answered; MBAP
// frames are answered whatever their unit. Records: protocol "modbus", kinds
// "rtu-read", "rtu-write", "mbap-read", "mbap-write"; Address the slave or
// unit, Register the start word address, Width the word count, Value the
// written words as one number, first word lowest.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/ProtocolHandler.h"

namespace wuxsim {

class ModbusHandler : public ProtocolHandler {
 public:
  std::string Name() const override { return "modbus"; }
  HandleResult Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                      DeviceState& state) override;

  // Knobs (change them under the device's lock).
  // When not 0, every write is refused with this exception code (2 illegal
  // data address, 3 illegal data value) and changes nothing.
  uint8_t RefuseWrites = 0;
  // MBAP frames are taken on the serial line too, before RTU frames (only
  // for a line that carries nothing else: an RTU frame can look like the
  // start of an MBAP frame).
  bool MbapOnSerial = false;
  // RTU replies carry these bytes in place of the slave, the function code
  // and (reads) the byte count, with the CRC computed over them; -1 keeps
  // the right byte.
  int ReplySlave = -1;
  int ReplyFunction = -1;
  int ReplyByteCount = -1;

  static constexpr uint16_t UdpPort = 502;
  // CRC-16/MODBUS of the serial line standard.
  static uint16_t Crc16(const uint8_t* data, size_t size);
  // Appends the CRC, low byte first.
  static void AppendCrc(std::vector<uint8_t>& frame);
  static uint16_t Word(const DeviceState& state, uint32_t address);
  static void SetWord(DeviceState& state, uint32_t address, uint16_t value);

 private:
  // The PDU's answer (function byte on), or an exception PDU; empty for a
  // function this handler does not know.
  std::vector<uint8_t> Answer(const uint8_t* pdu, size_t size, RequestRecord& rec, DeviceState& state);
  HandleResult HandleRtu(const uint8_t* data, size_t size, const RequestContext& ctx, DeviceState& state);
  // A whole datagram, or the start of the serial line's bytes (stream).
  HandleResult HandleMbap(const uint8_t* data, size_t size, bool stream, DeviceState& state);
};

}  // namespace wuxsim
