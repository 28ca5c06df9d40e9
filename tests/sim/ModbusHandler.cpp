/*
 * Decodes Modbus read-holding and write-multiple requests and answers them from the device's
 * 32-bit register map. Handle picks the framing: UDP datagrams to port 502, or the serial line
 * when MbapOnSerial is set, go to HandleMbap first, and anything it does not take falls through to
 * HandleRtu. Both framings cut out the PDU and pass it to Answer. Answer validates the PDU, logs
 * start and count in the record, reads or writes 16-bit words through Word and SetWord, and
 * returns a reply PDU or an exception PDU. The framing code then records the request and wraps the
 * returned PDU in its own header or CRC.
 */
#include "tests/sim/ModbusHandler.h"

namespace wuxsim {

namespace {

constexpr uint8_t ReadHolding = 0x03;
constexpr uint8_t WriteMultiple = 0x10;
constexpr uint8_t ExceptionFlag = 0x80;
constexpr uint8_t IllegalAddress = 2;
constexpr uint8_t IllegalValue = 3;
// This is the largest read count, because the reply byte count 2 * 125 = 250 must still fit in one
// byte.
constexpr size_t MaxReadWords = 125;

uint16_t BigEndian(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

void PutBigEndian(std::vector<uint8_t>& out, uint16_t word) {
  out.push_back(static_cast<uint8_t>(word >> 8));
  out.push_back(static_cast<uint8_t>(word));
}

// Bytes of an RTU frame starting with this slave and PDU, CRC included;
// 0 when the frame is not one of ours, SIZE_MAX while too few bytes are there.
size_t RtuFrameSize(const uint8_t* data, size_t size) {
  if (size < 2) return SIZE_MAX;
  // A read frame is slave, function, start, count and CRC, which is 1 + 1 + 2 + 2 + 2 = 8 bytes. A
  // write also has a byte count at offset 6 and then that many data bytes, so writing two words
  // (byte count 4) takes 9 + 4 = 13 bytes.
  switch (data[1]) {
    case ReadHolding:
      return 8;
    case WriteMultiple:
      if (size < 7) return SIZE_MAX;
      return 9 + static_cast<size_t>(data[6]);
    default:
      return 0;
  }
}

}  // namespace

uint16_t ModbusHandler::Crc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void ModbusHandler::AppendCrc(std::vector<uint8_t>& frame) {
  const uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}

uint16_t ModbusHandler::Word(const DeviceState& state, uint32_t address) {
  // For example, word address 7 is the high half of register 3, and word address 6 is the low half
  // of the same register.
  const uint32_t v = static_cast<uint32_t>(state.Reg(static_cast<int>(address / 2)));
  return static_cast<uint16_t>(address % 2 == 0 ? v : v >> 16);
}

void ModbusHandler::SetWord(DeviceState& state, uint32_t address, uint16_t value) {
  const int reg = static_cast<int>(address / 2);
  uint32_t v = static_cast<uint32_t>(state.Reg(reg));
  // This is a read-modify-write, so only the addressed half changes and the other 16 bits of the
  // register are kept.
  v = address % 2 == 0 ? (v & 0xFFFF0000u) | value : (v & 0x0000FFFFu) | static_cast<uint32_t>(value) << 16;
  state.Registers[reg] = static_cast<int32_t>(v);
}

std::vector<uint8_t> ModbusHandler::Answer(const uint8_t* pdu, size_t size, RequestRecord& rec,
                                           DeviceState& state) {
  const uint8_t fn = pdu[0];
  auto refuse = [&](uint8_t code) { return std::vector<uint8_t>{static_cast<uint8_t>(fn | ExceptionFlag), code}; };
  if (fn == ReadHolding) {
    // A read PDU is exactly function, start and count, which is 5 bytes.
    if (size != 5) return refuse(IllegalValue);
    const uint16_t start = BigEndian(pdu + 1);
    const uint16_t count = BigEndian(pdu + 3);
    // Start and count are logged before any check, so a refused request still shows what was
    // asked.
    rec.Register = start;
    rec.Width = count;
    if (count == 0 || count > MaxReadWords) return refuse(IllegalValue);
    // The sum is computed as int and does not wrap at 16 bits. Start FFFF with count 2 gives 10001
    // and is refused as an illegal address.
    if (start + count > 0x10000) return refuse(IllegalAddress);
    std::vector<uint8_t> out = {fn, static_cast<uint8_t>(2 * count)};
    for (uint32_t a = start; a < start + count; ++a) PutBigEndian(out, Word(state, a));
    return out;
  }
  if (fn == WriteMultiple) {
    if (size < 6) return refuse(IllegalValue);
    const uint16_t start = BigEndian(pdu + 1);
    const uint16_t count = BigEndian(pdu + 3);
    rec.Register = start;
    rec.Width = count;
    // The byte count must be twice the word count, and the PDU must be exactly 6 bytes plus the
    // data. A count above 127 can never match the one-byte field. A count of 0 with byte count 0
    // passes and writes nothing.
    if (pdu[5] != 2 * count || size != 6u + pdu[5]) return refuse(IllegalValue);
    if (start + count > 0x10000) return refuse(IllegalAddress);
    int64_t value = 0;
    // Only the first four words, at most, are packed into the logged value, with the first word
    // lowest.
    for (uint16_t i = 0; i < count && i < 4; ++i) {
      value |= static_cast<int64_t>(BigEndian(pdu + 6 + 2 * i)) << (16 * i);
    }
    // A two-word write is logged as a signed 32-bit number, so the words FFFF FFFF give -1 rather
    // than 4294967295.
    rec.Value = count == 2 ? static_cast<int32_t>(static_cast<uint32_t>(value)) : value;
    // The value is logged before the refusal, so the record shows the attempted write while the
    // registers stay unchanged.
    if (RefuseWrites != 0) return refuse(RefuseWrites);
    for (uint16_t i = 0; i < count; ++i) SetWord(state, start + i, BigEndian(pdu + 6 + 2 * i));
    std::vector<uint8_t> out = {fn};
    PutBigEndian(out, start);
    PutBigEndian(out, count);
    return out;
  }
  return {};
}

HandleResult ModbusHandler::HandleRtu(const uint8_t* data, size_t size, const RequestContext& ctx,
                                      DeviceState& state) {
  const size_t frameSize = RtuFrameSize(data, size);
  // A return of 0 means the function is neither read nor write multiple, so the remaining handlers
  // get these bytes.
  if (frameSize == 0) return HandleResult::NotMine();
  if (frameSize == SIZE_MAX || size < frameSize) {
    // Over UDP a datagram is all there is.
    return ctx.Link == LinkKind::Udp ? HandleResult::NotMine() : HandleResult::NeedMore();
  }
  // The CRC trails the frame with its low byte first. On a mismatch the result is NotMine, so the
  // remaining handlers are asked, and after them the device's line-noise rule applies.
  if (Crc16(data, frameSize - 2) != static_cast<uint16_t>(data[frameSize - 2] | data[frameSize - 1] << 8)) {
    return HandleResult::NotMine();
  }
  RequestRecord rec;
  rec.Protocol = Name();
  rec.Kind = data[1] == ReadHolding ? "rtu-read" : "rtu-write";
  rec.Address = data[0];
  rec.Frame.assign(data, data + frameSize);
  // A frame for another slave is recorded before Answer would run, so Register and Width are not
  // set from it.
  if (data[0] != state.Address) {
    state.Record(rec);
    return HandleResult::Done(frameSize, {});
  }
  std::vector<uint8_t> reply = {data[0]};
  // The PDU is the bytes between the slave byte and the two CRC bytes.
  const std::vector<uint8_t> pdu = Answer(data + 1, frameSize - 3, rec, state);
  state.Record(rec);
  reply.insert(reply.end(), pdu.begin(), pdu.end());
  // The overrides are applied before AppendCrc, so the CRC matches the altered bytes and only
  // their content is wrong.
  if (ReplySlave >= 0) reply[0] = static_cast<uint8_t>(ReplySlave);
  if (ReplyFunction >= 0 && reply.size() > 1) reply[1] = static_cast<uint8_t>(ReplyFunction);
  if (ReplyByteCount >= 0 && data[1] == ReadHolding && reply.size() > 2) {
    reply[2] = static_cast<uint8_t>(ReplyByteCount);
  }
  AppendCrc(reply);
  return HandleResult::Done(frameSize, reply);
}

HandleResult ModbusHandler::HandleMbap(const uint8_t* data, size_t size, bool stream, DeviceState& state) {
  // An MBAP frame needs at least eight bytes: transaction, protocol, length and unit take seven,
  // plus the function code.
  if (size < 8) return stream ? HandleResult::NeedMore() : HandleResult::NotMine();
  const uint16_t length = BigEndian(data + 4);
  // The length counts the unit byte and the PDU, so it must be at least 2, and the protocol field
  // must be 0.
  if (BigEndian(data + 2) != 0 || length < 2) return HandleResult::NotMine();
  // A datagram must hold exactly one frame. A serial buffer may hold more bytes after the frame,
  // so size is cut back to the frame's own length.
  if (stream && size < 6u + length) return HandleResult::NeedMore();
  if (!stream && size != 6u + length) return HandleResult::NotMine();
  size = 6u + length;
  const uint8_t fn = data[7];
  // Other functions return NotMine here, which lets Handle try the same bytes as RTU.
  if (fn != ReadHolding && fn != WriteMultiple) return HandleResult::NotMine();
  RequestRecord rec;
  rec.Protocol = Name();
  rec.Kind = fn == ReadHolding ? "mbap-read" : "mbap-write";
  rec.Address = data[6];
  rec.Frame.assign(data, data + size);
  // For example, a read of 2 registers has length 6 and is 12 bytes in all. Its reply PDU is the
  // function, byte count 4 and 4 data bytes, so the reply's length field is 6 + 1 = 7.
  const std::vector<uint8_t> pdu = Answer(data + 7, size - 7, rec, state);
  state.Record(rec);
  std::vector<uint8_t> reply(data, data + 4);  // transaction and protocol echoed
  PutBigEndian(reply, static_cast<uint16_t>(pdu.size() + 1));
  reply.push_back(data[6]);
  reply.insert(reply.end(), pdu.begin(), pdu.end());
  return HandleResult::Done(size, reply);
}

HandleResult ModbusHandler::Handle(const uint8_t* data, size_t size, const RequestContext& ctx,
                                   DeviceState& state) {
  if (size == 0) return HandleResult::NeedMore();
  const bool serial = ctx.Link == LinkKind::Serial;
  // Datagrams to other ports, and serial lines without MbapOnSerial, skip MBAP entirely. An MBAP
  // NotMine still falls through to RTU.
  if ((!serial && ctx.LocalPort == UdpPort) || (serial && MbapOnSerial)) {
    HandleResult r = HandleMbap(data, size, serial, state);
    if (r.status != HandleResult::Status::NotMine) return r;
  }
  return HandleRtu(data, size, ctx, state);
}

}  // namespace wuxsim
