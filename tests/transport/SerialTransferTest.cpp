// The byte rings and the serial transfers of TSerCom against a
// pseudo-terminal: exact counts, time-outs, ring limits and wrap-around.
#include <gtest/gtest.h>

#include <thread>

#include "platform/SerialPort.h"
#include "tests/transport/PtyPair.h"
#include "tests/transport/TransportTestUtil.h"
#include "transport/TSerCom.h"

namespace {

class SerialTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { platform::ClearSerialFaults(); }

  void Open(uint32_t bufferSize = 8192, int baud = 9600) {
    com.reset();  // releases the line first
    com = std::make_unique<TSerCom>(pty.ComNumber(), baud, bufferSize);
    com->SetUdpMode(false);
    com->Open();
  }

  // Waits until the line holds at least n received bytes (the pseudo-terminal
  // hands written bytes over a moment later).
  void WaitForLine(uint32_t n) {
    for (int i = 0; i < 400 && com->BytesWaiting() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(com->BytesWaiting(), n);
  }

  // Puts the bytes into the input ring through the line.
  void Preload(const std::vector<uint8_t>& bytes) {
    pty.Send(bytes);
    com->ReceiveExact(com->GetInCount() + static_cast<uint32_t>(bytes.size()));
  }

  PtyPair pty{5};
  std::unique_ptr<TSerCom> com;
};

TEST_F(SerialTransferTest, RequestAndReplyWithExactCounts) {
  const std::vector<uint8_t> request = {0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA};
  for (uint8_t b : request) com->PutByte(b);
  EXPECT_EQ(com->GetOutCount(), 9u);
  com->Flush();
  EXPECT_EQ(com->GetOutCount(), 0u);
  EXPECT_EQ(pty.Receive(9), request);

  const std::vector<uint8_t> reply = Sequence(19, 0x40);
  pty.Send(reply);
  com->ReceiveExact(19);
  EXPECT_EQ(com->GetInCount(), 19u);
  std::vector<uint8_t> got;
  for (int i = 0; i < 19; ++i) got.push_back(com->GetByte());
  EXPECT_EQ(got, reply);
  EXPECT_SERERR(com->GetByte(), "No Data");
  EXPECT_EQ(com->TryGetByte(), -1);
}

TEST_F(SerialTransferTest, FlushWithNothingQueuedSendsNothing) {
  EXPECT_NO_THROW(com->Flush());
  EXPECT_TRUE(pty.ReceiveAll(100).empty());
}

TEST_F(SerialTransferTest, ReceiveExactTopsUpOnlyTheMissingCount) {
  Preload({1, 2, 3, 4, 5});
  // Enough in the ring: returns at once, the line is not read.
  pty.Send({6});
  WaitForLine(1);
  const long long ms = ElapsedMs([&] { com->ReceiveExact(3); });
  EXPECT_LT(ms, 100);
  EXPECT_EQ(com->BytesWaiting(), 1u);
  EXPECT_EQ(com->GetByte(), 1);
  EXPECT_EQ(com->GetByte(), 2);
  // 3 in the ring, 5 wanted: exactly 2 more are read, the rest stays on the line.
  pty.Send({7, 8, 9});
  com->ReceiveExact(5);
  EXPECT_EQ(com->GetInCount(), 5u);
  WaitForLine(2);
  EXPECT_EQ(com->BytesWaiting(), 2u);
  EXPECT_EQ(TakeAll(*com), (std::vector<uint8_t>{3, 4, 5, 6, 7}));
}

TEST_F(SerialTransferTest, ShortReplyEndsAtTheIntervalAndLeavesTheRing) {
  Preload({0xA1, 0xA2});
  pty.Send({1, 2});  // 2 of the 3 missing bytes, then silence
  const long long ms = ElapsedMs([&] { EXPECT_SERERR(com->ReceiveExact(5), "Error recving data"); });
  // Total at 9600 baud: 2 x 3 + 200 ms; the 200 ms interval ends it first.
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 1500);
  EXPECT_EQ(com->GetInCount(), 2u);
  EXPECT_EQ(TakeAll(*com), (std::vector<uint8_t>{0xA1, 0xA2}));
  EXPECT_EQ(com->BytesWaiting(), 0u);  // the short transfer's bytes are gone
}

TEST_F(SerialTransferTest, SilentLineEndsAtTheTotalTimeout) {
  // 1200 baud: 9 ms per byte; 100 bytes give 9 x 100 + 200 = 1100 ms.
  Open(8192, 1200);
  const long long ms = ElapsedMs([&] { EXPECT_SERERR(com->ReceiveExact(100), "Error recving data"); });
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1900);
}

TEST_F(SerialTransferTest, GapLongerThanTheIntervalEndsTheRead) {
  // 1200 baud, 200 bytes: total 9 x 200 + 200 = 2000 ms, but a gap of
  // 1200 ms after the first byte ends the read 200 ms after that byte.
  Open(8192, 1200);
  std::thread device([&] {
    pty.Send({1});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    pty.Send(Sequence(199));
  });
  const long long ms = ElapsedMs([&] { EXPECT_SERERR(com->ReceiveExact(200), "Error recving data"); });
  device.join();
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 1100);
}

TEST_F(SerialTransferTest, BytesTricklingWithinTheIntervalMakeOneRead) {
  com->SetFixedTimeouts(1000);
  std::thread device([&] {
    for (uint8_t b = 0; b < 5; ++b) {
      pty.Send({b});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  });
  EXPECT_NO_THROW(com->ReceiveExact(5));
  device.join();
  EXPECT_EQ(TakeAll(*com), Sequence(5));
}

TEST_F(SerialTransferTest, OneTransferIsWaitedForAtMostWaitTimeout) {
  com->SetFixedTimeouts(10000);
  const long long ms = ElapsedMs([&] { EXPECT_SERERR(com->ReceiveExact(4), "Error recving data"); });
  EXPECT_GE(ms, 1800);
  EXPECT_LT(ms, 4000);
}

TEST_F(SerialTransferTest, OutputRingHoldsBufferSizeMinusOne) {
  for (int i = 0; i < 8191; ++i) com->PutByte(static_cast<uint8_t>(i));
  EXPECT_EQ(com->GetOutCount(), 8191u);
  EXPECT_SERERR(com->PutByte(0xEE), "Output buffer overflow");
  EXPECT_EQ(com->GetOutCount(), 8191u);

  // All 8191 go in one flush, more than the usual 4096-byte send area.
  std::vector<uint8_t> seen;
  std::thread device([&] { seen = pty.Receive(8191, 5000); });
  com->Flush();
  device.join();
  ASSERT_EQ(seen.size(), 8191u);
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<uint8_t>(i)) << i;
}

TEST_F(SerialTransferTest, InputRingOverflowLeavesRingAndLine) {
  Open(16);
  Preload(Sequence(10));
  pty.Send(Sequence(10, 100));
  WaitForLine(10);
  EXPECT_SERERR(com->ReceiveExact(16), "Error buffer overflow sending");
  EXPECT_EQ(com->GetInCount(), 10u);
  EXPECT_EQ(com->BytesWaiting(), 10u);  // nothing fetched from the line
  com->ReceiveExact(15);                // 15 fit a 16-byte ring
  std::vector<uint8_t> expected = Sequence(10);
  const auto more = Sequence(5, 100);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(TakeAll(*com), expected);
}

TEST_F(SerialTransferTest, BothRingsWrapAround) {
  // 819 exchanges of 10 bytes move both heads to 8190; the next request and
  // reply lie across the end of each ring.
  for (int round = 0; round < 820; ++round) {
    const std::vector<uint8_t> request = Sequence(10, static_cast<uint8_t>(round));
    for (uint8_t b : request) com->PutByte(b);
    com->Flush();
    ASSERT_EQ(pty.Receive(10), request) << round;
    const std::vector<uint8_t> reply = Sequence(10, static_cast<uint8_t>(round * 3));
    pty.Send(reply);
    com->ReceiveExact(10);
    ASSERT_EQ(TakeAll(*com), reply) << round;
  }
  EXPECT_EQ(com->OutHead, (820u * 10u) % 8192u);
  EXPECT_EQ(com->InHead, (820u * 10u) % 8192u);
}

TEST_F(SerialTransferTest, WriteSendsQueuedBytesFirstThenTheBlock) {
  com->PutByte(0x01);
  com->PutByte(0x02);
  const std::vector<uint8_t> block = {0x10, 0x03, 0x00, 0x01};
  com->Write(block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_EQ(com->GetOutCount(), 0u);
  EXPECT_EQ(pty.Receive(6), (std::vector<uint8_t>{0x01, 0x02, 0x10, 0x03, 0x00, 0x01}));
}

TEST_F(SerialTransferTest, LongWriteIsSentWholeAndTooLongIsRefused) {
  const std::vector<uint8_t> block = Sequence(6000);
  std::vector<uint8_t> seen;
  std::thread device([&] { seen = pty.Receive(6000, 5000); });
  com->Write(block.data(), 6000);
  device.join();
  EXPECT_EQ(seen, block);

  com->PutByte(0x77);
  const std::vector<uint8_t> huge(8192, 0x55);
  EXPECT_SERERR(com->Write(huge.data(), 8192), "Output buffer overflow");
  EXPECT_EQ(com->GetOutCount(), 1u);  // nothing replaced, nothing sent
  EXPECT_TRUE(pty.ReceiveAll(100).empty());
}

TEST_F(SerialTransferTest, ReceiveAvailableTopsUpToWhatTheLineHolds) {
  Preload({1, 2, 3, 4});
  pty.Send(Sequence(10, 20));
  WaitForLine(10);
  com->ReceiveAvailable();  // 4 in the ring, 10 on the line: reads 6
  EXPECT_EQ(com->GetInCount(), 10u);
  EXPECT_EQ(com->BytesWaiting(), 4u);

  com->ReceiveExact(14);  // the 4 left on the line
  for (int i = 0; i < 2; ++i) com->GetByte();  // 12 in the ring
  pty.Send(Sequence(10, 40));
  WaitForLine(10);
  ASSERT_EQ(com->BytesWaiting(), 10u);
  com->ReceiveAvailable();  // 12 in the ring, 10 on the line: reads none
  EXPECT_EQ(com->GetInCount(), 12u);
  EXPECT_EQ(com->BytesWaiting(), 10u);

  com->Close();
  EXPECT_SERERR(com->BytesWaiting(), "Error reading port");
  EXPECT_NO_THROW(com->ReceiveAvailable());
  EXPECT_EQ(com->GetInCount(), 12u);
}

TEST_F(SerialTransferTest, FailedSendLosesTheQueuedBytes) {
  com->PutByte(1);
  com->PutByte(2);
  platform::InjectSerialFault(platform::SerialFault::Write);
  EXPECT_SERERR(com->Flush(), "Error sending data");
  EXPECT_EQ(com->GetOutCount(), 0u);
  // Closed port: the send fails the same way.
  com->Close();
  com->PutByte(3);
  EXPECT_SERERR(com->Flush(), "Error sending data");
  EXPECT_EQ(com->GetOutCount(), 0u);
  EXPECT_SERERR(com->ReceiveExact(1), "Error recving data");
}

TEST_F(SerialTransferTest, DeviceHangUpFailsTheReceive) {
  Preload({9});
  pty.HangUp();
  const long long ms = ElapsedMs([&] { EXPECT_SERERR(com->ReceiveExact(3), "Error recving data"); });
  EXPECT_LT(ms, 1500);
  EXPECT_EQ(com->GetInCount(), 1u);
}

}  // namespace
