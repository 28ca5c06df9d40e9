// Modbus access to the 32-bit device registers: RTU frames with CRC-16
// (functions 3 and 16, plain and Siemens numbering) and application frames
// with the MBAP header sent as UDP datagrams, optionally after re-aiming the
// UDP client. A 32-bit register is a pair of Modbus registers, low word
// first, each word high byte first: the value's bytes travel as 1 0 3 2.
#include <cstring>

#include "comlib/TWuxCom.h"
#include "platform/Text.h"
#include "transport/TSerCom.h"

namespace {

constexpr uint8_t FnReadHolding = 0x03;
constexpr uint8_t FnWriteMultiple = 0x10;
// A refused function comes back with its top bit set.
constexpr uint8_t ExceptionFlag = 0x80;
constexpr uint16_t ReadTransaction = 1;
constexpr uint16_t WriteTransaction = 2;
constexpr uint8_t UdpUnit = 1;

constexpr uint32_t RtuReadReply = 9;    // slave, 3, 4, four data bytes, CRC
constexpr uint32_t RtuWriteReply = 8;   // slave, 16, start, count, CRC
constexpr uint32_t UdpReadReply = 13;   // MBAP, 3, 4, four data bytes
constexpr uint32_t UdpWriteReply = 12;  // MBAP, 16, start, count
constexpr uint32_t UdpRefusal = 9;      // MBAP, 0x90, exception code

void PutWord(uint8_t* at, uint16_t word) {
  at[0] = static_cast<uint8_t>(word >> 8);
  at[1] = static_cast<uint8_t>(word);
}

// The value's bytes 1, 0, 3, 2: low word first, each word high byte first.
void PutValue(uint8_t* at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  PutWord(at, static_cast<uint16_t>(v));
  PutWord(at + 2, static_cast<uint16_t>(v >> 16));
}

// Inverse of PutValue over four received data bytes.
int32_t TakeValue(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[2]) << 24 | static_cast<uint32_t>(at[3]) << 16 |
                              static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]));
}

bool CrcMatches(const uint8_t* frame, size_t count) {
  const uint16_t crc = static_cast<uint16_t>(frame[count] | frame[count + 1] << 8);
  return TWuxCom::ModbusCrc16(frame, count) == crc;
}

// The request body that RTU and UDP frames share: the function, the start
// address and two registers; a write adds the byte count 4 and the value.
void PutReadBody(uint8_t* at, uint16_t start) {
  at[0] = FnReadHolding;
  PutWord(at + 1, start);
  PutWord(at + 3, 2);
}

void PutWriteBody(uint8_t* at, uint16_t start, int32_t value) {
  at[0] = FnWriteMultiple;
  PutWord(at + 1, start);
  PutWord(at + 3, 2);
  at[5] = 4;
  PutValue(at + 6, value);
}

// MBAP header: transaction, protocol 0, length of the rest, unit.
void PutMbap(uint8_t* at, uint16_t transaction, uint16_t rest) {
  PutWord(at, transaction);
  PutWord(at + 2, 0);
  PutWord(at + 4, rest);
  at[6] = UdpUnit;
}

}  // namespace

uint16_t TWuxCom::ModbusCrc16(const uint8_t* Data, size_t Count) {
  if (Data == nullptr) return 0;
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < Count; ++i) {
    crc ^= Data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void TWuxCom::PutModbusCrc(uint8_t* Frame, size_t Count) {
  const uint16_t crc = ModbusCrc16(Frame, Count);
  Frame[Count] = static_cast<uint8_t>(crc);
  Frame[Count + 1] = static_cast<uint8_t>(crc >> 8);
}

uint16_t TWuxCom::ModbusStart(int Register, uint32_t Base) {
  return static_cast<uint16_t>(2u * static_cast<uint32_t>(Register) + Base);
}

// ---- Modbus RTU ----

int32_t TWuxCom::ModbusRtuRead(int Slave, uint16_t Start) {
  if (Transport == nullptr) return 0;
  return ExchangeOnce([&] {
    uint8_t request[8] = {static_cast<uint8_t>(Slave)};
    PutReadBody(request + 1, Start);
    PutModbusCrc(request, 6);
    SendBytes(request, sizeof request);

    uint8_t reply[RtuReadReply];
    ReceiveBytes(reply, RtuReadReply);
    // Only the CRC is checked, not the slave, function or byte count.
    return CrcMatches(reply, 7) ? TakeValue(reply + 3) : 0;
  });
}

int TWuxCom::ModbusRtuWrite(int Slave, uint16_t Start, int32_t Value) {
  if (Transport == nullptr) return 0;
  return ExchangeOnce([&] {
    uint8_t request[13] = {static_cast<uint8_t>(Slave)};
    PutWriteBody(request + 1, Start, Value);
    PutModbusCrc(request, 11);
    SendBytes(request, sizeof request);

    uint8_t reply[RtuWriteReply];
    ReceiveBytes(reply, RtuWriteReply);
    return CrcMatches(reply, 6) ? 1 : 0;
  });
}

int32_t TWuxCom::ReadModbusRtu(int Slave, int Register) {
  return ModbusRtuRead(Slave, ModbusStart(Register, 0));
}

int32_t TWuxCom::ReadModbusRtuSiemens(int Slave, int Register) {
  return ModbusRtuRead(Slave, ModbusStart(Register, SiemensRegisterBase));
}

int TWuxCom::WriteModbusRtu(int Slave, int Register, int32_t Value) {
  return ModbusRtuWrite(Slave, ModbusStart(Register, 0), Value);
}

int TWuxCom::WriteModbusRtuSiemens(int Slave, int Register, int32_t Value) {
  return ModbusRtuWrite(Slave, ModbusStart(Register, SiemensRegisterBase), Value);
}

// ---- Modbus over UDP ----

int TWuxCom::ReadModbusUdp(int Register, int32_t* Value) {
  if (Transport == nullptr || Value == nullptr) return -1;
  int result = -1;
  try {
    PortRuleOpen();
    uint8_t request[12];
    PutMbap(request, ReadTransaction, 6);
    PutReadBody(request + 7, ModbusStart(Register, 0));
    SendBytes(request, sizeof request);

    uint8_t reply[UdpReadReply];
    ReceiveBytes(reply, UdpReadReply);
    *Value = TakeValue(reply + 9);  // no reply byte is checked
    result = 1;
  } catch (...) {
    result = -1;
  }
  PortRuleClose();
  return result;
}

int TWuxCom::TakeModbusUdpWriteReply() {
  if (Transport->IsUdpMode()) {
    // One datagram: the 12-byte answer, or the 9-byte exception reply that
    // refuses the write. Anything else is a failed receive.
    uint8_t reply[UdpWriteReply] = {};
    uint32_t got = 0;
    if (!Transport->ReadRaw(Transport->PortHandle.get(), reply, got, UdpWriteReply)) throw 1;
    if (got == UdpRefusal && reply[7] == (FnWriteMultiple | ExceptionFlag)) return -1;
    if (got != UdpWriteReply) throw 1;
    return 1;
  }
  // A byte stream: the refusal is the shorter reply, so look at its first
  // nine bytes before waiting for the rest.
  uint8_t reply[UdpWriteReply];
  ReceiveBytes(reply, UdpRefusal);
  if (reply[7] == (FnWriteMultiple | ExceptionFlag)) return -1;
  ReceiveBytes(reply + UdpRefusal, UdpWriteReply - UdpRefusal);
  return 1;
}

int TWuxCom::WriteModbusUdp(int Register, int32_t Value) {
  if (Transport == nullptr) return 0;
  return ExchangeOnce([&] {
    uint8_t request[17];
    PutMbap(request, WriteTransaction, 11);
    PutWriteBody(request + 7, ModbusStart(Register, 0), Value);
    SendBytes(request, sizeof request);
    return TakeModbusUdpWriteReply();
  });
}

bool TWuxCom::RetargetModbusUdp(const std::wstring& Address) {
  if (Transport == nullptr) return false;
  const AnsiString host = platform::WideToFileName(Address);
  if (host == Transport->GetCurrentHost()) return true;
  try {
    // The result is not examined: an un-aimed client shows in the exchange.
    Transport->ConfigureUdp(Address, ModbusUdpPort, LocalAddress);
  } catch (...) {
    // A local address that cannot be bound: the client is not aimed.
    return false;
  }
  return true;
}

int TWuxCom::ReadModbusUdpAt(std::wstring Address, int Register, int32_t* Value) {
  if (!RetargetModbusUdp(Address)) return -1;
  return ReadModbusUdp(Register, Value);
}

int TWuxCom::WriteModbusUdpAt(std::wstring Address, int Register, int32_t Value) {
  if (!RetargetModbusUdp(Address)) return 0;
  return WriteModbusUdp(Register, Value);
}
