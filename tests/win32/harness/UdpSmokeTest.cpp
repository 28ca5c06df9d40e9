// A simulated motor on UDP port 47100 of an address of the program's own
// network, reached through Winsock: its reply comes from that address and
// port, and its log names the program's socket as the sender.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/simserver/ControlProtocol.h"
#include "tests/win32/support/NativeFrames.h"
#include "tests/win32/support/OwnAddress.h"
#include "tests/win32/support/RemoteMotor.h"

namespace {

namespace frames = wuxwin::frames;

sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

std::string Text(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

class UdpSocket {
 public:
  explicit UdpSocket(const std::string& localIp) : s_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    const sockaddr_in local = Address(localIp, 0);
    bound_ = s_ != INVALID_SOCKET && bind(s_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    const DWORD limit = 2000;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  }
  ~UdpSocket() { closesocket(s_); }
  bool Bound() const { return bound_; }
  sockaddr_in Local() const {
    sockaddr_in a{};
    int len = sizeof a;
    getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  bool SendTo(const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
    return sendto(s_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<int>(bytes.size());
  }
  // One datagram, empty when none came within 2 s.
  std::vector<uint8_t> Receive(sockaddr_in& from) {
    char buffer[1500];
    int len = sizeof from;
    const int n = recvfrom(s_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    return n > 0 ? std::vector<uint8_t>(buffer, buffer + n) : std::vector<uint8_t>{};
  }

 private:
  SOCKET s_;
  bool bound_ = false;
};

TEST(UdpSmoke, MotorAnswersFromItsAddressAndLogsTheSender) {
  wuxwin::RemoteMotor motor;
  const std::string motorIp = wuxwin::OwnAddress("1.1");
  motor.AddUdp(motorIp);
  motor.SetRegister(7, 0x12345678);
  motor.Start();

  UdpSocket socket(wuxwin::OwnAddress("1.2"));
  ASSERT_TRUE(socket.Bound()) << WSAGetLastError();
  ASSERT_TRUE(socket.SendTo(Address(motorIp, 47100), frames::ReadRegister7)) << WSAGetLastError();
  sockaddr_in from{};
  const std::vector<uint8_t> reply = socket.Receive(from);
  EXPECT_EQ(wuxsim::control::Hex(reply), wuxsim::control::Hex(frames::ReplyRegister7Is0x12345678));
  EXPECT_EQ(Text(from), motorIp + ":47100");

  const auto log = motor.Requests("native");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Link, wuxsim::LinkKind::Udp);
  // The sender's port is the socket's. Its address is the one it was bound
  // to on Windows; Wine 8 binds a UDP socket given an address that no
  // interface has (127.<n>.1.2: lo has 127.0.0.1 only) to any address, so it
  // sends from 127.0.0.1.
  const std::string local = Text(socket.Local());
  const std::string port = local.substr(local.find(':'));
  EXPECT_TRUE(log[0].Peer == local || log[0].Peer == "127.0.0.1" + port) << log[0].Peer << " vs " << local;
  EXPECT_EQ(log[0].Register, 7);
}

}  // namespace
