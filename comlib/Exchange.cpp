// The frame convention and the port rule that every native exchange follows,
// and the two ways an operation runs its exchange: one attempt with a re-open
// after a failure, or several attempts. A byte that fails its check throws the
// plain integer 1; the attempts catch whatever their exchange throws. Every
// request starts clean: input that arrived before it is dropped first.
#include "comlib/TWuxCom.h"
#include "transport/TSerCom.h"

// ---- Port rule ----

void TWuxCom::PortRuleOpen() {
  if (Transport == nullptr) throw 1;
  if (!(KeepPortOpen && Transport->PortOpen)) Transport->Open();
}

void TWuxCom::PortRuleClose() {
  if (Transport != nullptr && !KeepPortOpen) Transport->Close();
}

// ---- Frame convention ----

void TWuxCom::PutPair(uint8_t b) {
  Transport->PutByte(b);
  Transport->PutByte(static_cast<uint8_t>(255 - b));
}

uint8_t TWuxCom::PutRegisterNumber(int32_t reg) {
  if (!RegisterExpressible(reg)) throw 1;
  uint8_t regByte = static_cast<uint8_t>(reg);
  if (reg >= RegisterEscapeFrom) {
    Transport->PutByte(RegisterEscape);
    Transport->PutByte(0x00);
    regByte = static_cast<uint8_t>(reg - RegisterEscapeFrom);
  }
  PutPair(regByte);
  return regByte;
}

uint8_t TWuxCom::TakeByte() { return Transport->GetByte(); }

void TWuxCom::ExpectByte(uint8_t expected) {
  if (TakeByte() != expected) throw 1;
}

void TWuxCom::PutFrameStart(uint8_t Command, uint8_t Address) {
  // Whatever came in before this request (a late, repeated or broken answer
  // to an earlier one) must not be taken as its answer.
  Transport->DiscardInput();
  for (int i = 0; i < 3; ++i) Transport->PutByte(Command);
  PutPair(Address);
}

void TWuxCom::PutFrameEnd() {
  Transport->PutByte(EndByte);
  Transport->PutByte(EndByte);
  Transport->Flush();
}

void TWuxCom::TakeAcknowledgement() {
  Transport->ReceiveExact(3);
  for (int i = 0; i < 3; ++i) ExpectByte(AckByte);
}

void TWuxCom::ExpectReplyStart(uint8_t Command) {
  for (int i = 0; i < 3; ++i) ExpectByte(Command);
  ExpectByte(0x00);
  ExpectByte(0xFF);
}

uint8_t TWuxCom::TakeLength() {
  const uint8_t length = TakeByte();
  ExpectByte(static_cast<uint8_t>(255 - length));
  return length;
}

void TWuxCom::TakeReplyData(int Length, uint8_t* Data) {
  Transport->ReceiveExact(2u * static_cast<uint32_t>(Length) + 2u);
  for (int i = 0; i < Length; ++i) {
    const uint8_t b = TakeByte();
    ExpectByte(static_cast<uint8_t>(255 - b));
    if (Data != nullptr) Data[i] = b;
  }
  ExpectByte(EndByte);
  ExpectByte(EndByte);
}

void TWuxCom::SendBytes(const uint8_t* Data, uint32_t Count) {
  Transport->DiscardInput();
  Transport->Write(Data, Count);
  Transport->Flush();
}

void TWuxCom::ReceiveBytes(uint8_t* Dest, uint32_t Count) {
  Transport->ReceiveExact(Count);
  for (uint32_t i = 0; i < Count; ++i) Dest[i] = TakeByte();
}

// ---- Attempts ----

void TWuxCom::ReopenAfterFailure() {
  try {
    Transport->Open();
  } catch (...) {
    PortRuleClose();
    throw;
  }
}

int32_t TWuxCom::ExchangeOnce(const std::function<int32_t()>& Exchange) {
  int32_t result = 0;
  bool ok = false;
  try {
    PortRuleOpen();
    result = Exchange();
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    ReopenAfterFailure();
    result = 0;
  }
  PortRuleClose();
  return result;
}

bool TWuxCom::ExchangeRetrying(int Attempts, ReopenFailure OnReopenFailure,
                               const std::function<void()>& Exchange) {
  for (int remaining = Attempts;;) {
    bool ok = false;
    try {
      PortRuleOpen();
      Exchange();
      ok = true;
    } catch (...) {
    }
    if (ok) {
      PortRuleClose();
      return true;
    }
    if (OnReopenFailure == ReopenFailure::CloseAndPass) {
      ReopenAfterFailure();
    } else {
      Transport->Open();
    }
    if (--remaining == 0) {
      PortRuleClose();
      return false;
    }
  }
}
