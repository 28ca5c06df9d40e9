// The platform's UDP client on Windows (Winsock 2) against simulated motors
// on UDP port 47100 of the program's own addresses (127.<n>.x.y).
//
// Wine 8 binds a socket given an address that no interface has (lo holds
// 127.0.0.1 only) to any address, and sends from 127.0.0.1: the motor sees
// the client's port, not its address, and answers there.
#include "platform/UdpClient.h"

#include <winsock2.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/simserver/ControlProtocol.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/NativeFrames.h"
#include "tests/win32/support/OwnAddress.h"
#include "tests/win32/support/RemoteMotor.h"

namespace {

using wuxsim::control::Hex;
using wuxtest::ElapsedMs;
namespace frames = wuxwin::frames;
constexpr int MotorPort = 47100;
const std::vector<uint8_t>& Reply = frames::ReplyRegister7Is0x12345678;

// A motor at 127.<n>.<net>.1:47100 and a client aimed at it, bound to
// 127.<n>.<net>.2.
class UdpLink : public ::testing::Test {
 protected:
  void Start(const std::string& net, bool hearBroadcast = false) {
    motorIp_ = wuxwin::OwnAddress(net + ".1");
    motor_.SetRegister(7, 0x12345678);
    motor_.AddUdp(motorIp_, MotorPort, hearBroadcast);
    motor_.Start();
    client_.Host = motorIp_;
    client_.Port = MotorPort;
    client_.BoundIP = wuxwin::OwnAddress(net + ".2");
  }

  void Request() { client_.SendBuffer(frames::ReadRegister7.data(), frames::ReadRegister7.size()); }

  wuxwin::RemoteMotor motor_;
  std::string motorIp_;
  platform::UdpClient client_;
};

TEST_F(UdpLink, SendsADatagramAndReceivesTheReplyWithItsSender) {
  Start("1");
  EXPECT_FALSE(client_.GetActive());
  ASSERT_NO_THROW(Request());
  EXPECT_TRUE(client_.GetActive());
  uint8_t buffer[64] = {};
  std::string peerIp;
  int peerPort = 0;
  const size_t n = client_.ReceiveBuffer(buffer, sizeof buffer, peerIp, peerPort, 3000);
  ASSERT_EQ(n, Reply.size());
  EXPECT_EQ(Hex(buffer, n), wuxsim::control::Hex(Reply));
  EXPECT_EQ(peerIp, motorIp_);
  EXPECT_EQ(peerPort, MotorPort);

  const auto log = motor_.Requests("native");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Link, wuxsim::LinkKind::Udp);
  EXPECT_EQ(wuxsim::control::Hex(log[0].Frame), wuxsim::control::Hex(frames::ReadRegister7));

  // Closed and used again: a new socket, bound as before.
  client_.Disconnect();
  EXPECT_FALSE(client_.GetActive());
  ASSERT_NO_THROW(Request());
  EXPECT_EQ(client_.ReceiveBuffer(buffer, sizeof buffer, peerIp, peerPort, 3000), Reply.size());
}

TEST_F(UdpLink, ReceiveWithNothingComingReturnsNoneAfterItsTimeOut) {
  Start("2");
  client_.SetActive(true);
  uint8_t buffer[64];
  std::string peerIp = "x";
  int peerPort = 1;
  size_t n = 1;
  const long long ms = ElapsedMs([&] { n = client_.ReceiveBuffer(buffer, sizeof buffer, peerIp, peerPort, 400); });
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(peerIp, "");
  EXPECT_EQ(peerPort, 0);
  EXPECT_GE(ms, 400 - 30);
  EXPECT_LT(ms, 400 + 2000);
}

// A datagram longer than the buffer: its first bytes land, nothing beyond
// the buffer is touched, and its full length is returned.
TEST_F(UdpLink, LongerDatagramReportsItsFullLength) {
  Start("3");
  motor_.SetNativeReadDataBytes(100);  // a reply of 211 bytes
  ASSERT_NO_THROW(Request());
  std::vector<uint8_t> buffer(300, 0xEE);
  std::string peerIp;
  int peerPort = 0;
  const size_t n = client_.ReceiveBuffer(buffer.data(), 19, peerIp, peerPort, 3000);
  EXPECT_EQ(n, 211u);
  EXPECT_EQ(Hex(buffer.data(), 7), Hex(Reply.data(), 7));  // the reply's head: R R R 00 FF 07 F8
  EXPECT_EQ(Hex(buffer.data() + 7, 2), "649B");            // 100 data bytes
  EXPECT_EQ(buffer[19], 0xEE);
  EXPECT_EQ(peerIp, motorIp_);
}

// DiscardPending drops every queued datagram, however long, and says how
// many; nothing is left to receive afterwards.
TEST_F(UdpLink, DiscardPendingDropsQueuedDatagrams) {
  Start("4");
  EXPECT_EQ(client_.DiscardPending(), 0) << "no socket yet";
  for (int i = 0; i < 3; ++i) ASSERT_NO_THROW(Request());
  ASSERT_TRUE(motor_.WaitForRequests(3, 5000));
  Sleep(1000);  // the third reply on its way
  EXPECT_EQ(client_.DiscardPending(), 3);
  uint8_t buffer[64];
  std::string peerIp;
  int peerPort = 0;
  EXPECT_EQ(client_.ReceiveBuffer(buffer, sizeof buffer, peerIp, peerPort, 300), 0u);
  // The socket still receives.
  ASSERT_NO_THROW(Request());
  EXPECT_EQ(client_.ReceiveBuffer(buffer, sizeof buffer, peerIp, peerPort, 3000), Reply.size());
}

// Broadcast goes to WUX_BROADCAST_ADDR (127.255.255.255 here, which a motor
// that hears broadcasts listens on) with the socket's broadcast option on
// for the send only; the motor answers the sender.
TEST_F(UdpLink, BroadcastReachesAMotorListeningForBroadcasts) {
  Start("5", true);
  ASSERT_EQ(_putenv_s("WUX_BROADCAST_ADDR", "127.255.255.255"), 0);
  // Nothing is sent unless the address is this one.
  ASSERT_EQ(platform::UdpClient::DefaultBroadcastAddress(), "127.255.255.255");
  client_.SetActive(true);
  const auto option = [this] {
    BOOL on = TRUE;
    int size = sizeof on;
    EXPECT_EQ(getsockopt(static_cast<SOCKET>(client_.Handle()), SOL_SOCKET, SO_BROADCAST,
                         reinterpret_cast<char*>(&on), &size),
              0);
    return on != FALSE;
  };
  EXPECT_FALSE(option());
  sockaddr_in local{};
  int size = sizeof local;
  ASSERT_EQ(getsockname(static_cast<SOCKET>(client_.Handle()), reinterpret_cast<sockaddr*>(&local), &size), 0);
  const std::string localPort = ":" + std::to_string(ntohs(local.sin_port));

  ASSERT_NO_THROW(client_.Broadcast(frames::ReadRegister7.data(), frames::ReadRegister7.size(), MotorPort));
  EXPECT_FALSE(option()) << "left on after the broadcast";
  // Test runs beside this one may broadcast to the motor as well: its log is
  // looked through for this client's request.
  bool heard = false;
  for (size_t n = 1; n < 50 && !heard && motor_.WaitForRequests(n, 5000); ++n) {
    const auto log = motor_.Requests("native");
    const std::string& peer = log[n - 1].Peer;
    heard = log[n - 1].Register == 7 && peer.size() > localPort.size() &&
            peer.compare(peer.size() - localPort.size(), localPort.size(), localPort) == 0;
  }
  EXPECT_TRUE(heard) << "the motor heard no broadcast from port" << localPort;
  // Other motors of the machine that hear broadcasts may answer too.
  uint8_t buffer[64];
  std::string peerIp;
  int peerPort = 0;
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    const size_t n = client_.ReceiveBuffer(buffer, sizeof buffer, peerIp, peerPort, 3000);
    if (n == 0) break;
    answered = peerIp == motorIp_ && Hex(buffer, n) == wuxsim::control::Hex(Reply);
  }
  EXPECT_TRUE(answered);

  client_.BroadcastEnabled = true;
  client_.Disconnect();
  client_.SetActive(true);
  EXPECT_TRUE(option()) << "BroadcastEnabled applies when the socket opens";
  ASSERT_EQ(_putenv_s("WUX_BROADCAST_ADDR", ""), 0);
  EXPECT_EQ(platform::UdpClient::DefaultBroadcastAddress(), "255.255.255.255");
}

}  // namespace
