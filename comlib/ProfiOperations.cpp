// The callers' side of the PROFIBUS DP connection. Nothing here calls the
// driver: the operations set WorkerState or a request flag for the worker
// thread, stage or collect bytes, and spin on the atomics until the worker
// answers. On top of the raw data exchange sits the register exchange: nine
// output bytes with a value, a register number and the handshake byte 0xF0,
// answered in the slave's input bytes.
#include <cstring>

#include "comlib/CallerLock.h"
#include "comlib/TWorkerState.h"
#include "comlib/TWuxCom.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t OpenTimeoutMs = 6000;
constexpr uint32_t ExchangeTimeoutMs = 10000;

// Register exchange: output bytes in the record.
constexpr unsigned RegisterExchangeLength = 9;
constexpr unsigned WriteValueAt = 522;    // 4 bytes, most significant first
constexpr unsigned WriteRegisterAt = 526;
constexpr unsigned ReadRegisterAt = 527;
constexpr uint8_t HandshakeRequest = 0xF0;
// Register exchange: the value read, in the first four input bytes.
constexpr unsigned ReadValueAt = ProfiRecord::InputData;

uint32_t Elapsed(uint32_t start) { return platform::GetTickCount() - start; }

bool WorkerGaveUp(const TWuxCom& w) {
  const int state = w.WorkerState.load();
  return state == wsFault || state == wsIdle;
}

// Spins until the worker has done the request or given up, or the time is
// over; other callers go on meanwhile. True when the worker did it.
bool AwaitRequestDone(const TWuxCom& w, uint32_t request, uint32_t start) {
  CallerLockReleased waiting;
  while (w.RequestDone.load() != request && Elapsed(start) < ExchangeTimeoutMs && !WorkerGaveUp(w)) {
  }
  return w.RequestDone.load() == request;
}

}  // namespace

bool TWuxCom::WorkerSettled() const {
  // A worker thread that has ended (CloseAll) calls nothing any more.
  if (WorkerFinished.load()) return true;
  switch (WorkerState.load()) {
    case wsConnected:
      return ReadRequest.load() == 0 && WriteRequest.load() == 0;
    case wsOpenRequested:
    case wsLoadDriver:
    case wsAwaitSlave:
    case wsFault:
    case wsOpenSlave:
    case wsReadStart:
    case wsReadPoll:
    case wsWriteStart:
    case wsWritePoll:
    case wsHandshakeClear:
    case wsClose:
      return false;
    default:  // idle: a read asked for meanwhile waits for the next connection
      return true;
  }
}

// Inside an export: the caller's own reference keeps the library loaded,
// so this is never its last one.
void TWuxCom::ReleasePinIfSettled() {
  if (!Pinned.load()) return;
  std::lock_guard<std::mutex> lock(PinLock);
  if (PinHandle == nullptr || !WorkerSettled()) return;
  platform::FreeLibrary(PinHandle);
  PinHandle = nullptr;
  Pinned.exchange(false);
}

uint32_t TWuxCom::SwapBytes32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

int TWuxCom::OpenProfiConnection() {
  // An open connection is opened again from the start.
  const uint32_t request = OpenRequests.fetch_add(1) + 1;
  HandToWorker([&] { WorkerState.exchange(wsOpenRequested); });
  // The worker had the slave open for this request or a later one; it may
  // have gone on since to serve a pending read or write.
  auto opened = [&] { return static_cast<int32_t>(OpenedRequest.load() - request) >= 0; };
  const uint32_t start = platform::GetTickCount();
  {
    CallerLockReleased waiting;
    while (!opened() && Elapsed(start) < OpenTimeoutMs) {
    }
  }
  // A late success is not undone: the worker may still get there.
  return opened() ? wsConnected : -1;
}

int TWuxCom::CloseProfiConnection() {
  HandToWorker([&] { WorkerState.exchange(wsClose); });
  return 1;
}

uint32_t TWuxCom::NextDataRequest() {
  uint32_t request = 0;
  while (request == 0) request = DataRequests.fetch_add(1) + 1;
  return request;
}

int TWuxCom::ReadProfiBusData(TProfiSlaveRecord* Record) {
  const uint32_t request = NextDataRequest();
  HandToWorker([&] { ReadRequest.exchange(request); });
  const uint32_t start = platform::GetTickCount();
  // An idle worker leaves the request set; a later connection serves it.
  if (WorkerState.load() == wsIdle) return -2;
  // Without the worker's answer the staging bytes are those of an earlier
  // read: a time-out is a failure.
  if (!AwaitRequestDone(*this, request, start)) return -1;
  if (Record == nullptr) return -1;
  ProfiRecord::CopyCounted(*Record, ReadStaging, ProfiRecord::InputLength);
  return 1;
}

int TWuxCom::WriteProfiBusData(TProfiSlaveRecord* Record) {
  if (WorkerState.load() == wsIdle) return -2;
  if (Record == nullptr) return 0;
  ProfiRecord::CopyCounted(WriteStaging, *Record, ProfiRecord::OutputLength);
  const uint32_t request = NextDataRequest();
  HandToWorker([&] { WriteRequest.exchange(request); });
  const uint32_t start = platform::GetTickCount();
  // A write the worker never completed is not reported as done.
  if (AwaitRequestDone(*this, request, start)) return 1;
  // Withdrawn unless the worker has taken it already: a write reported as
  // failed must not reach the slave through a later connection.
  uint32_t asked = request;
  WriteRequest.compare_exchange_strong(asked, 0);
  return -1;
}

int TWuxCom::WriteProfiBusRegister(int Register, int Value) {
  TProfiSlaveRecord record{};
  uint8_t* b = record.Bytes;
  const uint32_t value = static_cast<uint32_t>(Value);
  b[ProfiRecord::OutputLength] = RegisterExchangeLength;
  b[WriteValueAt] = static_cast<uint8_t>(value >> 24);
  b[WriteValueAt + 1] = static_cast<uint8_t>(value >> 16);
  b[WriteValueAt + 2] = static_cast<uint8_t>(value >> 8);
  b[WriteValueAt + 3] = static_cast<uint8_t>(value);
  b[WriteRegisterAt] = static_cast<uint8_t>(Register);
  b[ProfiRecord::Handshake] = HandshakeRequest;
  try {
    const int r = WriteProfiBusData(&record);
    return r >= 0 ? 1 : r;
  } catch (...) {
    return -1;
  }
}

int TWuxCom::ReadProfiBusRegister(int Register, int32_t* Value) {
  TProfiSlaveRecord record{};
  uint8_t* b = record.Bytes;
  b[ProfiRecord::OutputLength] = RegisterExchangeLength;
  b[ReadRegisterAt] = static_cast<uint8_t>(Register);
  b[ProfiRecord::Handshake] = HandshakeRequest;
  try {
    int r = WriteProfiBusData(&record);
    if (r < 0) return r;
    r = ReadProfiBusData(&record);
    if (r < 0) return r;
    if (Value == nullptr) return -1;
    // Taken as a little-endian number and swapped: the first byte is the
    // most significant.
    const uint32_t raw = static_cast<uint32_t>(b[ReadValueAt]) |
                         (static_cast<uint32_t>(b[ReadValueAt + 1]) << 8) |
                         (static_cast<uint32_t>(b[ReadValueAt + 2]) << 16) |
                         (static_cast<uint32_t>(b[ReadValueAt + 3]) << 24);
    *Value = static_cast<int32_t>(SwapBytes32(raw));
    return 1;
  } catch (...) {
    return -1;
  }
}
