// The simulator's framework: handlers added through the extension point,
// stream reassembly and noise on the pseudo-terminal, one datagram per
// request over UDP, the fault knobs and the address change after an
// acknowledgement. Driven by raw bytes, without the library.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "tests/sim/Device.h"
#include "tests/sim/NativeHandler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// E0 n payload... -> E1 payload reversed. Records the port it came in on.
class EchoHandler : public wuxsim::ProtocolHandler {
 public:
  std::string Name() const override { return "echo"; }
  wuxsim::HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                              wuxsim::DeviceState& state) override {
    if (data[0] != 0xE0) return wuxsim::HandleResult::NotMine();
    if (size < 2 || size < 2u + data[1]) return wuxsim::HandleResult::NeedMore();
    const size_t n = 2u + data[1];
    wuxsim::RequestRecord r;
    r.Protocol = Name();
    r.Kind = "echo";
    r.Register = ctx.LocalPort;
    r.Frame.assign(data, data + n);
    state.Record(r);
    state.Registers[1000] += 1;
    Bytes reply = {0xE1};
    for (size_t i = n; i > 2; --i) reply.push_back(data[i - 1]);
    return wuxsim::HandleResult::Done(n, reply);
  }
};

class PtyClient {
 public:
  explicit PtyClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~PtyClient() { close(fd_); }
  void Send(const Bytes& b) { ASSERT_EQ(write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // Everything that arrives until `count` bytes are in or the wait ends.
  Bytes Receive(size_t count, int waitMs = 1000) {
    Bytes out;
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, waitMs) <= 0) break;
      uint8_t buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  int fd_ = -1;
};

class UdpClient {
 public:
  UdpClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  ~UdpClient() { close(fd_); }
  void Send(const std::string& addr, uint16_t port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &to.sin_addr);
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // One datagram, empty when none comes.
  Bytes Receive(int waitMs = 300) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return {};
    uint8_t buf[2048];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
  }

 private:
  int fd_ = -1;
};

const Bytes kReadReg7 = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x07, 0xF8, 0xAA, 0xAA};

TEST(SimDevice, StreamFramesSplitJoinedAndNoise) {
  wuxsim::Device dev(false);  // the native protocol alone: other handlers would claim noise
  dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  dev.AddHandler(std::make_unique<EchoHandler>());
  const std::string slave = dev.AddPty();
  dev.SetRegister(7, 0x01020304);
  dev.Start();
  PtyClient line(slave);

  // Noise, a native read and an echo frame in one write.
  Bytes burst = {0x00, 0x13};
  burst.insert(burst.end(), kReadReg7.begin(), kReadReg7.end());
  burst.insert(burst.end(), {0xE0, 0x03, 'a', 'b', 'c'});
  line.Send(burst);
  const Bytes expected = wuxsim::NativeHandler::ReadReply(7, {4, 3, 2, 1});
  Bytes want = expected;
  want.insert(want.end(), {0xE1, 'c', 'b', 'a'});
  EXPECT_EQ(line.Receive(want.size()), want);

  // A frame split over two writes is answered once it is whole.
  line.Send({0x50, 0x50, 0x50, 0x01});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  line.Send({0xFE, 0x07, 0xF8, 0xAA, 0xAA});
  EXPECT_EQ(line.Receive(expected.size()), expected);

  EXPECT_EQ(dev.With([](wuxsim::DeviceState& s) { return s.NoiseBytes; }), 2u);
  const auto log = dev.Requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].Protocol, "echo");
  EXPECT_EQ(log[1].Link, wuxsim::LinkKind::Serial);
  EXPECT_EQ(dev.Register(1000), 1);
}

TEST(SimDevice, DatagramsOnSeveralPorts) {
  wuxsim::Device dev(false);  // the native protocol alone: other handlers would claim noise
  dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  dev.AddHandler(std::make_unique<EchoHandler>());
  dev.AddUdp("127.2.7.1");
  dev.AddUdp("127.2.7.1", 502);
  dev.Start();
  UdpClient client;
  client.Send("127.2.7.1", 502, {0xE0, 0x01, 'x'});
  EXPECT_EQ(client.Receive(), Bytes({0xE1, 'x'}));
  client.Send("127.2.7.1", 47100, {0xE0, 0x01, 'y'});
  EXPECT_EQ(client.Receive(), Bytes({0xE1, 'y'}));
  // An incomplete frame in a datagram is dropped, not kept for the next one.
  client.Send("127.2.7.1", 47100, {0xE0, 0x05, 'z'});
  EXPECT_TRUE(client.Receive(150).empty());
  const auto log = dev.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Register, 502);
  EXPECT_EQ(log[1].Register, 47100);
  EXPECT_EQ(log[0].Link, wuxsim::LinkKind::Udp);
  EXPECT_EQ(log[0].Peer.rfind("127.0.0.1:", 0), 0u) << log[0].Peer;
}

TEST(SimDevice, LostRequestsHaveNoEffect) {
  wuxsim::Device dev(false);  // the native protocol alone: other handlers would claim noise
  dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  dev.AddUdp("127.2.7.2");
  dev.SetRegister(5, 1);
  wuxsim::FaultKnobs f;
  f.DropFirst = 1;
  dev.SetFaults(f);
  dev.Start();
  UdpClient client;
  const Bytes write5 = {0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x04, 0xFB, 0x09,
                        0xF6, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xAA, 0xAA};
  client.Send("127.2.7.2", 47100, write5);
  EXPECT_TRUE(client.Receive(150).empty());
  EXPECT_EQ(dev.Register(5), 1);
  client.Send("127.2.7.2", 47100, write5);
  EXPECT_EQ(client.Receive(), wuxsim::NativeHandler::Ack());
  EXPECT_EQ(dev.Register(5), 9);
  const auto log = dev.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].Dropped);
  EXPECT_FALSE(log[0].Answered);
  EXPECT_FALSE(log[1].Dropped);
  EXPECT_EQ(log[1].Value, 9);
  EXPECT_EQ(log[1].Width, 4);
}

TEST(SimDevice, ShortCorruptAndSplitReplies) {
  wuxsim::Device dev(false);  // the native protocol alone: other handlers would claim noise
  dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  dev.AddUdp("127.2.7.3");
  dev.SetRegister(7, 0x01020304);
  dev.Start();
  UdpClient client;
  const Bytes whole = wuxsim::NativeHandler::ReadReply(7, {4, 3, 2, 1});

  wuxsim::FaultKnobs f;
  f.ShortBy = 2;
  f.CorruptIndex = 0;
  f.CorruptXor = 0xFF;
  f.FaultyReplies = 1;
  dev.SetFaults(f);
  client.Send("127.2.7.3", 47100, kReadReg7);
  Bytes bad = whole;
  bad[0] ^= 0xFF;
  bad.resize(bad.size() - 2);
  EXPECT_EQ(client.Receive(), bad);
  client.Send("127.2.7.3", 47100, kReadReg7);
  EXPECT_EQ(client.Receive(), whole) << "the knobs apply to FaultyReplies replies only";

  f = {};
  f.SplitAt = 17;
  dev.SetFaults(f);
  client.Send("127.2.7.3", 47100, kReadReg7);
  EXPECT_EQ(client.Receive(), Bytes(whole.begin(), whole.begin() + 17));
  EXPECT_EQ(client.Receive(), Bytes(whole.begin() + 17, whole.end()));
}

TEST(SimDevice, AddressChangesAfterTheAcknowledgement) {
  wuxsim::Device dev(false);  // the native protocol alone: other handlers would claim noise
  dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  const std::string slave = dev.AddPty();
  dev.Start();
  PtyClient line(slave);
  // Write register 150 := 9 at address 1: acknowledged at the old address.
  line.Send({0x52, 0x52, 0x52, 0x01, 0xFE, 0x96, 0x69, 0x04, 0xFB, 0x09, 0xF6, 0x00, 0xFF, 0x00, 0xFF,
             0x00, 0xFF, 0xAA, 0xAA});
  EXPECT_EQ(line.Receive(3), wuxsim::NativeHandler::Ack());
  // The device takes the address once the acknowledgement has gone out,
  // which may be a moment after it reached this end.
  for (int i = 0; i < 200 && dev.Address() != 9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(dev.Address(), 9);
  line.Send(kReadReg7);  // address 1: not for this device any more
  EXPECT_TRUE(line.Receive(1, 200).empty());
  line.Send({0x50, 0x50, 0x50, 0x09, 0xF6, 0x07, 0xF8, 0xAA, 0xAA});
  EXPECT_EQ(line.Receive(19).size(), 19u);
  line.Send({0x50, 0x50, 0x50, 0xFF, 0x00, 0x07, 0xF8, 0xAA, 0xAA});  // 255 always answers
  EXPECT_EQ(line.Receive(19).size(), 19u);
}

TEST(SimDevice, DumpListsStateAndRequests) {
  wuxsim::Device dev(false);  // the native protocol alone: other handlers would claim noise
  dev.AddHandler(std::make_unique<wuxsim::NativeHandler>());
  dev.SetRegister(12, -4);
  dev.With([](wuxsim::DeviceState& s) { return s.ModuleRegisters[0x30000] = 5; });
  const std::string dump = dev.DumpText();
  EXPECT_NE(dump.find("address 1\n"), std::string::npos);
  EXPECT_NE(dump.find("register 12 -4\n"), std::string::npos);
  EXPECT_NE(dump.find("module 196608 5\n"), std::string::npos);
}

}  // namespace
