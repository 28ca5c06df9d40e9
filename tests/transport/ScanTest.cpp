// The broadcast scan against scripted devices in the test's own network. The
// scan waits its full 20 s window by design, so one scan covers every kind of
// reply.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <thread>

#include "tests/transport/TransportTestUtil.h"
#include "tests/transport/UdpPeer.h"
#include "transport/TSerCom.h"

namespace {

std::vector<uint8_t> Reply(size_t n, uint8_t third = 0x52) {
  std::vector<uint8_t> r(n, 0x00);
  r[0] = 0x52;
  r[1] = 0x52;
  r[2] = third;
  return r;
}

TEST(ScanNetwork, CollectsTheSendersOfValidRepliesInArrivalOrder) {
  setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
  const std::string prefix = OwnAddress("50.");
  const std::string scannerIp = prefix + "10";
  TSerCom com(1, 19200);
  com.SetUdpMode(true);
  ASSERT_TRUE(com.ConfigureUdp(Wide(prefix + "1"), 47100, Wide(scannerIp)));

  // Hears the broadcast like every device on the segment does.
  UdpPeer listener("127.255.255.255", 47100, true);
  UdpPeer a(prefix + "1", 47100), b(prefix + "2", 47100), shortReply(prefix + "3", 47100),
      wrongStart(prefix + "4", 47100), longReply(prefix + "5", 47100);

  Datagram probe;
  std::atomic<bool> heard{false};
  std::thread devices([&] {
    // Other tests may scan at the same time: answer only our scanner.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      Datagram d;
      if (!listener.Receive(d, 500) || d.fromIp != scannerIp) continue;
      probe = d;
      heard = true;
      break;
    }
    if (!heard) return;
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    a.ReplyTo(probe, Reply(19));
    pause();
    shortReply.ReplyTo(probe, Reply(10));  // not more than 10 bytes
    pause();
    wrongStart.ReplyTo(probe, Reply(19, 0x51));
    pause();
    b.ReplyTo(probe, Reply(11));  // 11 bytes are enough
    pause();
    a.ReplyTo(probe, Reply(19));  // a second reply is listed again
    pause();
    longReply.ReplyTo(probe, Reply(40));  // only its first 19 bytes are taken
  });

  std::vector<std::wstring> found = {L"stale"};
  int count = -1;
  const long long ms = ElapsedMs([&] { count = com.ScanNetwork(found); });
  devices.join();

  ASSERT_TRUE(heard);
  EXPECT_EQ(probe.bytes, (std::vector<uint8_t>{0x50, 0x50, 0x50, 0xFF, 0x00, 0x01, 0xFE, 0xAA, 0xAA}));
  EXPECT_EQ(count, static_cast<int>(found.size()));
  // Devices of tests running beside this one (of this run or another) may
  // answer too; ours are in the test's own network.
  std::vector<std::wstring> ours;
  for (const auto& f : found) {
    if (f.rfind(Wide(prefix), 0) == 0) ours.push_back(f);
  }
  EXPECT_EQ(ours, (std::vector<std::wstring>{Wide(prefix + "1"), Wide(prefix + "2"), Wide(prefix + "1"),
                                             Wide(prefix + "5")}));
  EXPECT_GE(ms, 19900);
  EXPECT_LT(ms, 32000);
  // The scan leaves the link as it was.
  EXPECT_EQ(com.UdpClient->Host, prefix + "1");
  EXPECT_EQ(com.UdpClient->Port, 47100);
  EXPECT_TRUE(com.IsUdpMode());
  EXPECT_TRUE(com.UdpClient->BroadcastEnabled);
  unsetenv("WUX_BROADCAST_ADDR");
}

}  // namespace
