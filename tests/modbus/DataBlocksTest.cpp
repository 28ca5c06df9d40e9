// GetDataBlocks against the simulated motor: the start code, the status
// read, the header request and the 1024-byte blocks with up to five
// attempts each.
#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

using DataBlocks = Motor;

constexpr size_t Block = 1024;

std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

void SetBlocks(wuxsim::Device& dev, const std::vector<uint8_t>& data) {
  dev.With([&](wuxsim::DeviceState& s) { return s.Blobs[wuxsim::UploadHandler::BlocksKey] = data, 0; });
}

// Block numbers in the order the device was asked for them.
std::vector<int64_t> BlockRequests(const std::vector<wuxsim::RequestRecord>& log) {
  std::vector<int64_t> out;
  for (const auto& r : log) {
    if (r.Protocol == "upload" && r.Kind == "block") out.push_back(r.Value);
  }
  return out;
}

// Target address 255 is sent as slave 254 in every frame.
TEST_F(DataBlocks, UploadsEveryBlockAfterStartStatusAndHeader) {
  Connect(Link::Serial, 254, 255);
  const std::vector<uint8_t> data = Pattern(3 * Block, 5);
  SetBlocks(dev, data);
  std::vector<uint8_t> dest(3 * Block, 0xEE);
  ASSERT_EQ(lib.GetDataBlocks(5, 3, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, data);

  const auto log = Requests();
  ASSERT_EQ(log.size(), 6u) << Traffic();
  EXPECT_EQ(log[0].Kind, "rtu-write");
  EXPECT_EQ(Hex(log[0].Frame).substr(0, 32), "FE 10 80 1E 00 02 04 03 E5 00 00");
  EXPECT_EQ(log[1].Kind, "rtu-read");
  EXPECT_EQ(Hex({log[1].Frame.begin(), log[1].Frame.begin() + 6}), "FE 03 80 1C 00 02");
  EXPECT_EQ(log[2].Kind, "header");
  EXPECT_EQ(Hex({log[2].Frame.begin(), log[2].Frame.begin() + 11}), "FE 64 00 07 85 00 00 00 00 00 00");
  EXPECT_EQ(Hex({log[3].Frame.begin(), log[3].Frame.begin() + 6}), "FE 66 00 02 00 00");
  EXPECT_EQ(BlockRequests(log), (std::vector<int64_t>{0, 1, 2}));
  for (const auto& r : log) EXPECT_EQ(r.Address, 0xFE);
  // The upload leaves the port open.
  EXPECT_FALSE(PortFree());
}

TEST_F(DataBlocks, NoBlocksStillSendsStartStatusAndHeader) {
  Connect(Link::Serial, 3);
  std::vector<uint8_t> dest(16, 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(1, 0, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, std::vector<uint8_t>(16, 0xEE));
  const auto log = Requests();
  ASSERT_EQ(log.size(), 3u) << Traffic();
  EXPECT_EQ(log[2].Kind, "header");
  EXPECT_EQ(log[2].Value, 0x81);
}

// Every block that arrives gives the next one five attempts again.
TEST_F(DataBlocks, FailedAttemptsAreRepeatedUpToFiveTimesPerBlock) {
  Connect(Link::Serial);
  const std::vector<uint8_t> data = Pattern(3 * Block, 9);
  SetBlocks(dev, data);
  With([&](wuxsim::DeviceState&) {
    upload_->FailBlock = {{1, 2}, {2, 4}};
    return 0;
  });
  std::vector<uint8_t> dest(3 * Block, 0xEE);
  ASSERT_EQ(lib.GetDataBlocks(0, 3, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, data);
  EXPECT_EQ(BlockRequests(Requests()), (std::vector<int64_t>{0, 1, 1, 1, 2, 2, 2, 2, 2}));
}

TEST_F(DataBlocks, FifthFailureEndsTheUpload) {
  Connect(Link::Serial);
  const std::vector<uint8_t> data = Pattern(10 * Block, 2);
  SetBlocks(dev, data);
  With([&](wuxsim::DeviceState&) {
    upload_->FailBlock = {{3, 5}};
    return 0;
  });
  std::vector<uint8_t> dest(10 * Block, 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(0, 10, dest.data()), -1) << Traffic();
  EXPECT_EQ(Part(dest, 0, 3 * Block), Part(data, 0, 3 * Block));
  EXPECT_EQ(Part(dest, 3 * Block, 7 * Block), std::vector<uint8_t>(7 * Block, 0xEE));
  EXPECT_EQ(BlockRequests(Requests()), (std::vector<int64_t>{0, 1, 2, 3, 3, 3, 3, 3}));
}

TEST_F(DataBlocks, BadHeaderReplyDoesNotStopTheUpload) {
  Connect(Link::Serial);
  const std::vector<uint8_t> data = Pattern(Block, 4);
  SetBlocks(dev, data);
  With([&](wuxsim::DeviceState&) { return upload_->BadHeaderCrc = true; });
  std::vector<uint8_t> dest(Block);
  EXPECT_EQ(lib.GetDataBlocks(2, 1, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, data);
}

TEST_F(DataBlocks, UnacknowledgedStartSendsNothingMore) {
  Connect(Link::Serial);
  With([&](wuxsim::DeviceState&) { return modbus_->RefuseWrites = 2; });
  std::vector<uint8_t> dest(Block, 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(0, 1, dest.data()), -1) << Traffic();
  ASSERT_EQ(Requests().size(), 1u) << Traffic();
  EXPECT_EQ(Requests()[0].Kind, "rtu-write");
  EXPECT_EQ(dest, std::vector<uint8_t>(Block, 0xEE));
}

// A negative count would never end the block loop, and blocks cannot land
// without a buffer: both are refused before anything is sent.
TEST_F(DataBlocks, RefusedArgumentsSendNothing) {
  Connect(Link::Serial);
  std::vector<uint8_t> dest(Block, 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(0, -1, dest.data()), -1);
  EXPECT_EQ(lib.GetDataBlocks(0, 1, nullptr), -1);
  EXPECT_TRUE(Requests().empty()) << Traffic();
}

TEST_F(DataBlocks, WithoutALinkFails) {
  std::vector<uint8_t> dest(Block, 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(0, 1, dest.data()), -1);
}

// Over UDP the block reply comes as one datagram, but the upload awaits a
// 7-byte header first: block 0 fails five times.
TEST_F(DataBlocks, UdpLinkCannotCarryABlock) {
  Connect(Link::Udp47100, 254);
  SetBlocks(dev, Pattern(2 * Block));
  std::vector<uint8_t> dest(2 * Block, 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(0, 2, dest.data()), -1) << Traffic();
  EXPECT_EQ(BlockRequests(Requests()), (std::vector<int64_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(dest, std::vector<uint8_t>(2 * Block, 0xEE));
}

}  // namespace
}  // namespace modbustest
