// TSerCom in UDP mode against real sockets in the test's own network: one datagram per
// transfer, the sender check, lengths, time-outs and re-targeting.
#include <gtest/gtest.h>

#include <stdlib.h>


#include "tests/transport/TransportTestUtil.h"
#include "tests/transport/UdpPeer.h"
#include "transport/TSerCom.h"

namespace {

// A device at <own net>.<net>.1:47100 and a transport bound to <own net>.<net>.2.
class UdpLink {
 public:
  explicit UdpLink(int net)
      : deviceIp(OwnAddress(std::to_string(net) + ".1")),
        localIp(OwnAddress(std::to_string(net) + ".2")),
        device(deviceIp, 47100),
        com(1, 19200) {
    com.SetUdpMode(true);
    EXPECT_TRUE(com.ConfigureUdp(Wide(deviceIp), 47100, Wide(localIp)));
  }

  void Send(const std::vector<uint8_t>& request) {
    for (uint8_t b : request) com.PutByte(b);
    com.Flush();
  }

  // The request as the device sees it: exactly one datagram.
  Datagram Request() {
    Datagram d;
    EXPECT_TRUE(device.Receive(d));
    return d;
  }

  std::string deviceIp;
  std::string localIp;
  UdpPeer device;
  TSerCom com;
};

TEST(UdpTransfer, ExchangeIsOneDatagramEachWay) {
  UdpLink link(1);
  link.com.Open();
  EXPECT_FALSE(link.com.PortOpen);
  const std::vector<uint8_t> request = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x01, 0xFE, 0xAA, 0xAA};
  link.Send(request);
  const Datagram d = link.Request();
  EXPECT_EQ(d.bytes, request);
  EXPECT_EQ(d.fromIp, link.localIp);
  Datagram extra;
  EXPECT_FALSE(link.device.Receive(extra, 100));

  const std::vector<uint8_t> reply = Sequence(19, 0x52);
  link.device.ReplyTo(d, reply);
  link.com.ReceiveExact(19);
  EXPECT_EQ(TakeAll(link.com), reply);
}

TEST(UdpTransfer, DatagramMustHaveExactlyTheMissingLength) {
  UdpLink link(2);
  link.com.Open();
  link.Send({1});
  const Datagram d = link.Request();
  link.device.ReplyTo(d, Sequence(10));
  EXPECT_SERERR(link.com.ReceiveExact(8), "Error recving data");
  EXPECT_EQ(link.com.GetInCount(), 0u);
  link.device.ReplyTo(d, Sequence(8));
  link.com.ReceiveExact(8);
  EXPECT_EQ(link.com.GetInCount(), 8u);
  // Topping up: 8 held, 11 wanted, a 3-byte datagram completes it.
  link.device.ReplyTo(d, {0xF0, 0xF1, 0xF2});
  link.com.ReceiveExact(11);
  std::vector<uint8_t> expected = Sequence(8);
  expected.insert(expected.end(), {0xF0, 0xF1, 0xF2});
  EXPECT_EQ(TakeAll(link.com), expected);
}

TEST(UdpTransfer, DatagramFromAForeignSenderIsDropped) {
  UdpLink link(3);
  UdpPeer stranger(OwnAddress("3.3"), 47100);
  link.com.Open();
  link.Send({1, 2, 3});
  const Datagram d = link.Request();
  stranger.ReplyTo(d, Sequence(17));
  EXPECT_SERERR(link.com.ReceiveExact(17), "Error recving data");
  EXPECT_EQ(link.com.GetInCount(), 0u);
  link.device.ReplyTo(d, Sequence(17, 1));
  link.com.ReceiveExact(17);
  EXPECT_EQ(TakeAll(link.com), Sequence(17, 1));
}

TEST(UdpTransfer, LongerDatagramIsReportedWithItsFullLength) {
  UdpLink link(4);
  link.Send({1});
  const Datagram d = link.Request();

  std::vector<uint8_t> buffer(400, 0xEE);
  uint32_t read = 0;
  link.device.ReplyTo(d, Sequence(150));
  EXPECT_TRUE(link.com.UdpReceive(nullptr, buffer.data(), read, 100));
  EXPECT_EQ(read, 150u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100, Sequence(100).begin()));
  EXPECT_EQ(buffer[100], 0xEE);

  // Longer than the 256-byte receive area: dropped, reported with its length.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  link.device.ReplyTo(d, std::vector<uint8_t>(300, 0x11));
  EXPECT_FALSE(link.com.UdpReceive(nullptr, buffer.data(), read, 300));
  EXPECT_EQ(read, 300u);
  EXPECT_EQ(buffer[0], 0xEE);

  // Through ReceiveExact the longer datagram fails the count test.
  link.device.ReplyTo(d, Sequence(150));
  EXPECT_SERERR(link.com.ReceiveExact(100), "Error recving data");
  EXPECT_EQ(link.com.GetInCount(), 0u);
}

TEST(UdpTransfer, NoReplyFailsAfter200Ms) {
  UdpLink link(5);
  link.Send({1});
  link.Request();
  const long long ms = ElapsedMs([&] { EXPECT_SERERR(link.com.ReceiveExact(3), "Error recving data"); });
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 1500);
}

TEST(UdpTransfer, CloseThenExchange) {
  UdpLink link(6);
  link.Send({1});
  link.device.ReplyTo(link.Request(), {0x11, 0x11, 0x11});
  link.com.ReceiveExact(3);
  TakeAll(link.com);

  link.com.Close();
  EXPECT_FALSE(link.com.UdpClient->GetActive());
  link.com.Open();
  link.Send({2, 3});  // reopens the socket, bound to the same local address
  EXPECT_TRUE(link.com.UdpClient->GetActive());
  const Datagram d = link.Request();
  EXPECT_EQ(d.bytes, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(d.fromIp, link.localIp);
  link.device.ReplyTo(d, {0x11, 0x11, 0x11});
  link.com.ReceiveExact(3);
  EXPECT_EQ(TakeAll(link.com), (std::vector<uint8_t>{0x11, 0x11, 0x11}));
}

TEST(UdpTransfer, ConfigureUdpRetargetsAndReopens) {
  UdpLink link(7);
  platform::UdpClient& client = *link.com.UdpClient;
  EXPECT_TRUE(client.GetActive());
  EXPECT_FALSE(link.com.ConfigureUdp(Wide(OwnAddress("7.9")), -1, L""));
  EXPECT_EQ(client.Host, link.deviceIp);
  EXPECT_EQ(client.Port, 47100);
  EXPECT_EQ(client.BoundIP, link.localIp);
  EXPECT_TRUE(client.GetActive());
  EXPECT_EQ(link.com.GetCurrentHost(), "");

  // The same target again: the socket is closed and a new one opened, so a
  // datagram sent to the old one is never seen.
  link.Send({1});
  const Datagram d = link.Request();
  EXPECT_TRUE(link.com.ConfigureUdp(Wide(link.deviceIp), 47100, Wide(link.localIp)));
  link.device.ReplyTo(d, {0x11, 0x11, 0x11});
  EXPECT_SERERR(link.com.ReceiveExact(3), "Error recving data");

  EXPECT_TRUE(link.com.ConfigureUdp(Wide(OwnAddress("7.9")), 0, Wide(link.localIp)));
  EXPECT_EQ(client.Port, 0);
  EXPECT_EQ(client.Host, OwnAddress("7.9"));
  EXPECT_EQ(link.com.GetCurrentHost(), "");

  // A local address that cannot be bound: the client's error passes out.
  EXPECT_THROW(link.com.ConfigureUdp(Wide(link.deviceIp), 47100, L"203.0.113.254"), platform::UdpError);
}

TEST(UdpTransfer, HostNameNeverMatchesTheSendersAddress) {
  UdpPeer device("127.0.0.1", 0);  // a free port: no collision with anyone
  TSerCom com(1, 19200);
  com.SetUdpMode(true);
  ASSERT_TRUE(com.ConfigureUdp(L"localhost", device.Port(), L""));
  com.PutByte(7);
  com.Flush();
  Datagram d;
  ASSERT_TRUE(device.Receive(d));
  device.ReplyTo(d, {0x11});
  EXPECT_SERERR(com.ReceiveExact(1), "Error recving data");
}

TEST(UdpTransfer, UdpModeHasNoLineOperations) {
  UdpLink link(8);
  EXPECT_TRUE(link.com.SetUdpMode(true));
  EXPECT_TRUE(link.com.IsUdpMode());
  link.com.PutByte(1);
  link.com.Open();
  EXPECT_EQ(link.com.GetOutCount(), 0u);
  EXPECT_FALSE(link.com.PortOpen);
  EXPECT_EQ(link.com.PortHandle, nullptr);
  EXPECT_SERERR(link.com.BytesWaiting(), "Error reading port");
  EXPECT_SERERR(link.com.SetFixedTimeouts(500), "Error setting port parameters (SetCommTimeouts)");
  EXPECT_NO_THROW(link.com.ReceiveAvailable());
  EXPECT_EQ(link.com.GetInCount(), 0u);
  // SetPort only disconnects the client.
  link.com.SetPort(4);
  EXPECT_FALSE(link.com.PortOpen);
  EXPECT_FALSE(link.com.UdpClient->GetActive());
}

TEST(UdpTransfer, WriteReplacesTheQueueAndWaitsForFlush) {
  UdpLink link(9);
  link.com.PutByte(0xAA);
  const std::vector<uint8_t> block = {0x01, 0x03, 0x00, 0x10, 0x00, 0x02};
  link.com.Write(block.data(), static_cast<uint32_t>(block.size()));
  Datagram d;
  EXPECT_FALSE(link.device.Receive(d, 100));
  link.com.Flush();
  EXPECT_EQ(link.Request().bytes, block);
  EXPECT_FALSE(link.device.Receive(d, 100));
}

TEST(UdpTransfer, QueueLongerThanTheSendAreaGoesAsOneDatagram) {
  UdpLink link(12);
  for (int i = 0; i < 5000; ++i) link.com.PutByte(static_cast<uint8_t>(i * 7));
  link.com.Flush();
  const Datagram d = link.Request();
  ASSERT_EQ(d.bytes.size(), 5000u);
  for (size_t i = 0; i < d.bytes.size(); ++i) ASSERT_EQ(d.bytes[i], static_cast<uint8_t>(i * 7)) << i;
  Datagram extra;
  EXPECT_FALSE(link.device.Receive(extra, 100));
}

TEST(UdpTransfer, FailedSendIsReportedAndLosesTheQueue) {
  UdpLink link(10);
  link.com.Close();
  link.com.UdpClient->BoundIP = "203.0.113.254";  // not a local address: bind fails
  link.com.PutByte(1);
  EXPECT_SERERR(link.com.Flush(), "Error sending data");
  EXPECT_EQ(link.com.GetOutCount(), 0u);
  // The receive cannot open the socket either: nothing received.
  EXPECT_SERERR(link.com.ReceiveExact(1), "Error recving data");
}

TEST(UdpTransfer, DrainDiscardsPendingInput) {
  UdpLink link(11);
  link.Send({1});
  const Datagram d = link.Request();
  link.device.ReplyTo(d, Sequence(100));
  link.device.ReplyTo(d, Sequence(100, 7));
  link.com.PutByte(5);
  EXPECT_NO_THROW(link.com.Drain());
  EXPECT_EQ(link.com.GetOutCount(), 1u);  // the rings are not touched
  EXPECT_EQ(link.com.GetInCount(), 0u);
  // The first datagram is gone; a later reply is taken on its own.
  link.device.ReplyTo(d, {0x11, 0x11, 0x11});
  bool sawOnlyTheAck = true;
  for (int i = 0; i < 3; ++i) {
    uint8_t buf[256];
    uint32_t read = 0;
    if (!link.com.UdpReceive(nullptr, buf, read, sizeof buf)) break;
    if (read == 100 && buf[0] == 0) sawOnlyTheAck = false;
  }
  EXPECT_TRUE(sawOnlyTheAck);
  // Nothing pending: Drain returns after one empty wait.
  const long long ms = ElapsedMs([&] { link.com.Drain(); });
  EXPECT_LT(ms, 1000);
}

}  // namespace

namespace {

TEST(UdpClientBroadcast, AddressComesFromTheEnvironmentAtSendTime) {
  unsetenv("WUX_BROADCAST_ADDR");
  EXPECT_EQ(platform::UdpClient::DefaultBroadcastAddress(), "255.255.255.255");
  setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
  EXPECT_EQ(platform::UdpClient::DefaultBroadcastAddress(), "127.255.255.255");
  unsetenv("WUX_BROADCAST_ADDR");
}

}  // namespace
