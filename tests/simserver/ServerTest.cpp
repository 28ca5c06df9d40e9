// The server with a client of the Windows tests (RemoteMotor) on Linux: a
// motor made, set up and started through the connection answers on its COM
// link and over UDP, its fault knobs act on the wire, its log comes back
// whole; the requests and their refusals as a session sees them; the lines
// of the connection however TCP cuts them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/simserver/ControlProtocol.h"
#include "tests/simserver/LinkFiles.h"
#include "tests/simserver/SimServer.h"
#include "tests/support/Bytes.h"
#include "tests/support/OwnAddress.h"
#include "tests/support/RawUdpClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/Timing.h"
#include "tests/win32/support/NativeFrames.h"
#include "tests/sim/IolinkHandler.h"
#include "tests/win32/support/RemoteDevices.h"
#include "tests/win32/support/RemoteMotor.h"

namespace {

using wuxtest::Bytes;

using wuxwin::frames::Acknowledged;
using wuxwin::frames::ReadRegister7;
using wuxwin::frames::Write258ToRegister5;
// The reply expected to ReadRegister7 once register 7 holds 0x12345678.
const std::vector<uint8_t>& Reply0x12345678 = wuxwin::frames::ReplyRegister7Is0x12345678;

// The test's end of a serial line: the COM link opened raw.
class Line {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_NONBLOCK
  // lets poll alone decide how long Receive waits. cfmakeraw stops the line discipline from
  // echoing or translating bytes such as 0x0A. If open fails, fd_ is negative and Open() is false.
  explicit Line(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  // The whole frame must go out in one write, or the test fails there.
  void Send(const std::vector<uint8_t>& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // What arrives until count bytes have come or nothing came for quietMs.
  std::vector<uint8_t> Receive(size_t count, int quietMs = 500) {
    std::vector<uint8_t> out;
    // The loop ends once count bytes have come, after quietMs with nothing, or on a failed read.
    // Each read takes up to 256 bytes, so it can return more than count. For example, asking for
    // 10 bytes when two 9-byte replies arrive yields 18.
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) break;
      uint8_t buf[256];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  int fd_;
};

class ServerTest : public ::testing::Test {
 protected:
  // comDir_ is declared first so the folder exists when server_ is built. server_ is destroyed
  // before the folder goes.
  wuxtest::TempDir comDir_{"wux_simserver_"};
  wuxsim::SimServer server_{wuxtest::OwnAddress("0.1"), comDir_.Path()};
  std::string Com(int n) const { return comDir_ / ("com" + std::to_string(n)); }
};

// Through the COM link the motor reads and writes registers as it would for
// the library, and its log holds both requests with the bytes that crossed.
TEST_F(ServerTest, MotorOnItsComLinkAnswersAndLogsWhatCrossed) {
  wuxwin::RemoteMotor motor(server_.Endpoint());
  // Registers and endpoints are set before Start, because the server refuses to add endpoints once
  // a device has started.
  motor.SetRegister(7, 0x12345678);
  const int com = motor.AddPty();
  // "any" hands out numbers from FirstAutoCom up, so a number below that would mean a fixed number
  // was taken.
  EXPECT_GE(com, wuxsim::control::FirstAutoCom);
  const std::string target = simserver_test::LinkTarget(Com(com));
  ASSERT_FALSE(target.empty());
  EXPECT_EQ(target, motor.SlavePath());
  motor.Start();

  Line line(Com(com));
  ASSERT_TRUE(line.Open());
  line.Send(ReadRegister7);
  // The bytes are compared as hex so a failure prints readable bytes.
  EXPECT_EQ(wuxtest::Hex(line.Receive(Reply0x12345678.size())), wuxtest::Hex(Reply0x12345678));
  line.Send(Write258ToRegister5);
  EXPECT_EQ(line.Receive(Acknowledged.size()), Acknowledged);
  // The register read back over the control connection shows that the write reached the motor, not
  // only the reply.
  EXPECT_EQ(motor.Register(5), 258);

  const auto log = motor.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Protocol, "native");
  EXPECT_EQ(log[0].Kind, "read");
  EXPECT_EQ(log[0].Address, 1);
  EXPECT_EQ(log[0].Register, 7);
  EXPECT_EQ(log[0].Value, 0x12345678);
  EXPECT_EQ(log[0].Frame, ReadRegister7);
  EXPECT_EQ(log[0].Reply, Reply0x12345678);
  EXPECT_EQ(log[0].Link, wuxsim::LinkKind::Serial);
  EXPECT_TRUE(log[0].Answered);
  EXPECT_EQ(log[1].Kind, "write");
  EXPECT_EQ(log[1].Register, 5);
  EXPECT_EQ(log[1].Value, 258);
  EXPECT_EQ(log[1].Width, 4);
  EXPECT_EQ(log[1].Reply, Acknowledged);
  // Filtering by protocol "command" finds nothing, because both logged requests were native.
  EXPECT_EQ(motor.Requests("command").size(), 0u);
}

TEST_F(ServerTest, MotorOnUdpAnswersTheSenderAndLogsIt) {
  wuxwin::RemoteMotor motor(server_.Endpoint());
  const std::string address = wuxtest::OwnAddress("1.1");
  motor.AddUdp(address);
  motor.SetRegister(7, 0x12345678);
  motor.Start();
  // The client binds to its own second address in the claimed network, so the logged peer can be
  // matched against it.
  wuxtest::RawUdpClient client(address, 47100, wuxtest::OwnAddress("1.2"));
  ASSERT_TRUE(client.Ok());
  // RoundTrip returns the size of the reply it got, which must be the whole native reply.
  EXPECT_EQ(client.RoundTrip(ReadRegister7.data(), ReadRegister7.size(), 2000), ssize_t(Reply0x12345678.size()));
  const auto log = motor.Requests("native");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Link, wuxsim::LinkKind::Udp);
  // Only the "ADDRESS:" start of the peer is checked, since the client's port is chosen by the
  // system.
  EXPECT_EQ(log[0].Peer.rfind(wuxtest::OwnAddress("1.2") + ":", 0), 0u) << log[0].Peer;
  EXPECT_EQ(log[0].Reply, Reply0x12345678);
}

// One fault case: the "faults" words to apply, the bytes expected on the line, the flags the log
// must show, and a minimum delay in ms (0 for none).
struct FaultCase {
  const char* name;
  std::vector<std::string> knobs;  // "faults" words
  std::vector<uint8_t> reply;      // what reaches the line
  bool answered;
  bool dropped;
  int atLeastMs;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ServerFaults : public ServerTest, public ::testing::WithParamInterface<FaultCase> {};

// The knobs set through the connection shape what leaves the motor, and read
// back as set.
TEST_P(ServerFaults, ShapeTheReplyOnTheLine) {
  const FaultCase& c = GetParam();
  wuxwin::RemoteMotor motor(server_.Endpoint());
  motor.SetRegister(7, 0x12345678);
  const int com = motor.AddPty();
  wuxsim::FaultKnobs knobs;
  for (const auto& word : c.knobs) {
    std::string error;
    ASSERT_TRUE(wuxsim::control::ApplyFaultWord(word, knobs, error)) << error;
  }
  motor.SetFaults(knobs);
  // The knobs read back are compared as FaultWords, so every knob is checked in a single
  // comparison.
  EXPECT_EQ(wuxsim::control::FaultWords(motor.Faults()), wuxsim::control::FaultWords(knobs));
  motor.Start();

  Line line(Com(com));
  ASSERT_TRUE(line.Open());
  const auto start = wuxtest::Clock::now();
  line.Send(ReadRegister7);
  // It asks for one byte more than the reply and waits 800 ms for quiet. Extra bytes then show,
  // and missing ones end on the quiet. For a reply of L bytes repeated once, the first read gives
  // L bytes and the next another L, so 2L bytes come back.
  EXPECT_EQ(wuxtest::Hex(line.Receive(Reply0x12345678.size() + 1, 800)), wuxtest::Hex(c.reply));
  if (c.atLeastMs > 0) {
    EXPECT_GE(wuxtest::MsSince(start), c.atLeastMs);
  }
  // The log is awaited on its own, since for Silent and DropFirst nothing on the line proves the
  // request was taken.
  ASSERT_TRUE(motor.WaitForRequests(1, 2000));
  const auto log = motor.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Answered, c.answered);
  EXPECT_EQ(log[0].Dropped, c.dropped);
}

// These build the expected replies. Changed XORs one byte, Cut drops the last by bytes, and Twice
// appends a copy of the whole reply.
std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t index, uint8_t xorWith) {
  bytes[index] ^= xorWith;
  return bytes;
}
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t by) {
  bytes.resize(bytes.size() - by);
  return bytes;
}
std::vector<uint8_t> Twice(std::vector<uint8_t> bytes) {
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  return bytes;
}

// Silent logs the request as neither answered nor dropped, while DropFirst marks it dropped. Delay
// must take at least 300 ms from the send to the end of the receive.
INSTANTIATE_TEST_SUITE_P(
    Knobs, ServerFaults,
    ::testing::Values(FaultCase{"None", {}, Reply0x12345678, true, false, 0},
                      FaultCase{"Silent", {"silent=1"}, {}, false, false, 0},
                      FaultCase{"DropFirst", {"drop-first=1"}, {}, false, true, 0},
                      FaultCase{"Corrupt", {"corrupt-index=9", "corrupt-xor=0xFF"}, Changed(Reply0x12345678, 9, 0xFF),
                                true, false, 0},
                      FaultCase{"Short", {"short-by=3"}, Cut(Reply0x12345678, 3), true, false, 0},
                      FaultCase{"Repeat", {"repeat-replies=1"}, Twice(Reply0x12345678), true, false, 0},
                      FaultCase{"Delay", {"reply-delay-ms=300"}, Reply0x12345678, true, false, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw control connection: lines out, the bytes that come back.
class RawConnection {
 public:
  // The endpoint is split at its last colon into address and port. std::stoi throws on a port that
  // is not a number, and a failed connect leaves Ok() false.
  explicit RawConnection(const std::string& endpoint) {
    const auto colon = endpoint.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
    inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &sa.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~RawConnection() { close(fd_); }
  bool Ok() const { return ok_; }
  // MSG_NOSIGNAL turns a closed server into a failed send rather than a SIGPIPE that would end the
  // test program.
  void Send(const std::string& text) { ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
  // What comes until `lines` line ends have come or nothing for 2 s.
  std::string Receive(size_t lines) {
    std::string out;
    // Line ends are counted over everything received so far. It stops early after 2 s of quiet or
    // when the server closes.
    while (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < lines) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Requests arrive cut anywhere and several in one segment, with "\r\n" or
// "\n"; each gets its reply, in order.
TEST_F(ServerTest, RepliesToEveryLineHoweverTcpCutsThem) {
  RawConnection c(server_.Endpoint());
  ASSERT_TRUE(c.Ok());
  // One segment carries three whole requests with both line endings plus "re", the start of a
  // fourth. Three replies must come, and "re" must wait for the rest.
  c.Send("hello\r\nnew\nreg 1 7 0x10\nre");
  // "reg 1 7 0x10" replies in decimal: 0x10 is 16.
  EXPECT_EQ(c.Receive(3), "ok wux_simserver 1\nok 1\nok 16\n");
  // The rest of the fourth request arrives in two more segments, with its "\r\n" apart from its
  // words.
  c.Send("g 1 7");
  c.Send("\r\n");
  EXPECT_EQ(c.Receive(1), "ok 16\n");
}

struct Exchange {
  std::string request;
  // For an ok reply, the whole line must match; for an error, only this start must match.
  const char* reply;  // the whole reply line; for an error, its start
};

// A Wi-Fi module and an IO-Link master alone on their COM links: the module
// leaves pass-through mode at the escape and answers command lines as set
// through the connection, the master answers the wake-up with its status;
// what reached them reads back.
TEST_F(ServerTest, WifiModuleAndIolinkMasterAnswerOnTheirComLinks) {
  // Turns text into the bytes sent on or expected from the line.
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  wuxwin::RemoteWifiModule wifi(server_.Endpoint());
  const int wifiCom = wifi.AddPty();
  // Starting out of command mode makes "ab" pass-through data rather than a command.
  wifi.SetCommandMode(false);
  wifi.SetScanLines({"+UWSCAN:A B", "+UWSCAN:C"});
  wifi.SetAnswer("AT+UWSC=0", "\r\n+UWSC:0,net\r\nOK\r\n");
  wifi.Start();
  EXPECT_FALSE(wifi.CommandMode());
  Line line(Com(wifiCom));
  ASSERT_TRUE(line.Open());
  line.Send(text("ab"));
  // The log must hold one entry before the escape is sent, so "ab" and "+++" reach the module
  // apart.
  ASSERT_TRUE(wifi.WaitForRequests(1, 2000));
  line.Send(text("+++"));
  EXPECT_EQ(line.Receive(6), text("\r\nOK\r\n"));
  EXPECT_TRUE(wifi.CommandMode());
  // The module echoes the command with its "\r", then "\r\n", the scan lines set above, and OK.
  const std::string scan = "AT+UWSCAN\r\r\n+UWSCAN:A B\r\n+UWSCAN:C\r\nOK\r\n";
  line.Send(text("AT+UWSCAN\r"));
  EXPECT_EQ(line.Receive(scan.size()), text(scan));
  const std::string query = "AT+UWSC=0\r\r\n+UWSC:0,net\r\nOK\r\n";
  line.Send(text("AT+UWSC=0\r"));
  EXPECT_EQ(line.Receive(query.size()), text(query));
  // Lines logs the command lines without their carriage return, in the order sent.
  EXPECT_EQ(wifi.Lines(), (std::vector<std::string>{"AT+UWSCAN", "AT+UWSC=0"}));
  EXPECT_EQ(wifi.Frames("escape"), std::vector<std::string>{"+++"});
  EXPECT_EQ(wifi.PassThroughData(), "ab");

  wuxwin::RemoteIolinkMaster master(server_.Endpoint(), 0x2A);
  const int masterCom = master.AddPty();
  master.Start();
  Line masterLine(Com(masterCom));
  ASSERT_TRUE(masterLine.Open());
  const uint8_t wakeUp = wuxsim::IolinkHandler::WakeUpRequest;
  // The wake-up byte goes out with its checksum. The master answers with the status given at
  // creation, 0x2A, and that byte's checksum.
  masterLine.Send({wakeUp, wuxsim::IolinkHandler::Checksum(wakeUp)});
  EXPECT_EQ(masterLine.Receive(2), (std::vector<uint8_t>{0x2A, wuxsim::IolinkHandler::Checksum(0x2A)}));
  const auto log = master.Requests("iolink");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Kind, "wakeup");
}

// One session from start to end: what a request does, what it refuses and
// why; a refusal leaves the connection and the motor as they were.
TEST_F(ServerTest, SessionAnswersAndRefusesWithReasons) {
  const std::string own = wuxtest::OwnAddress("2.1");
  // Reading this session: "reg 1 8 4294967295" is accepted and read back as -1, so values up to
  // 2^32-1 are taken and shown as signed 32-bit, while 4294967296 and -2147483649 are refused.
  // "address 1 9" also sets register 150. An unset module register reads 0. Port 0 is refused, as
  // is a wait above MaxWaitMs. The Wi-Fi module gets number 2 while device 1 still exists.
  const std::vector<Exchange> session = {
      {"", "error empty request"},
      {"bogus 1", "error unknown request \"bogus\""},
      {"reg 1 7", "error no device 1 on this connection"},
      {"new", "ok 1"},
      {"new extra", "error usage: new"},
      {"reg 1 7 0x10", "ok 16"},
      {"reg 1 8 4294967295", "ok -1"},
      {"reg 1 8 4294967296", "error bad value"},
      {"reg 1 8 -2147483649", "error bad value"},
      {"reg 1 x", "error bad register"},
      {"reg 1 65536", "error bad register"},
      {"reg 2 7", "error no device 2 on this connection"},
      {"address 1 9", "ok 9"},
      {"reg 1 150", "ok 9"},
      {"address 1 256", "error bad address"},
      {"module 1 0x1000 -3", "ok -3"},
      {"module 1 0x1001", "ok 0"},
      {"safemode 1", "ok 0"},
      {"safemode 1 1", "ok 1"},
      {"safemode 1 2", "error bad safe mode"},
      {"blob 1 flash 00FF10", "ok 00FF10"},
      {"blob 1 flash", "ok 00FF10"},
      {"blob 1 nothing", "ok -"},
      {"blob 1 flash 0F0", "error bad hex bytes"},
      {"read-bytes 1 2", "ok 2"},
      {"faults 1 silent=2", "error bad value \"2\" for fault knob silent"},
      {"faults 1 loud=1", "error unknown fault knob"},
      {"pty 1 0", "error bad COM number"},
      {"pty 1 256", "error bad COM number"},
      {"udp 1 10.0.0.1", "error not an address on 127.0.0.0/8"},
      {"udp 1 " + own + " 0", "error bad UDP port"},
      {"udp 1 " + own + " 47100 loud", "error usage: udp"},
      {"wait-requests 1 1 10", "error time-out: 0 of 1 requests after 10 ms"},
      {"wait-requests 1 1 999999", "error bad time-out"},
      {"noise 1", "ok 0"},
      {"start 1", "ok"},
      {"udp 1 " + own, "error add endpoints before Start"},
      {"stop 1", "ok"},
      {"at 1 mode", "error device 1 is no Wi-Fi module"},
      {"new wifi", "ok 2"},
      {"at 2 mode data", "ok data"},
      {"at 2 mode", "ok data"},
      {"at 2 mode sleep", "error bad mode"},
      {"at 2 answer", "error usage: at"},
      {"at 2 data", "ok -"},
      {"new iolink 256", "error bad status byte"},
      {"new motor 1", "error usage: new"},
      {"new toaster", "error usage: new"},
      {"remove 1", "ok"},
      {"reg 1 7", "error no device 1 on this connection"},
  };
  // Call returns the words after "ok" or throws ServerRefused carrying the text after "error". The
  // loop rebuilds the reply line from either.
  wuxwin::ControlConnection connection(server_.Endpoint());
  for (const auto& e : session) {
    std::string reply;
    try {
      const auto words = connection.Call(e.request);
      reply = "ok";
      for (const auto& w : words) reply += " " + w;
    } catch (const wuxwin::ServerRefused& refused) {
      reply = std::string("error ") + refused.what();
    }
    // Errors are matched only at the start, so a reason may carry more detail than the table
    // gives.
    if (std::string(e.reply).rfind("error", 0) == 0) {
      EXPECT_EQ(reply.rfind(e.reply, 0), 0u) << "request \"" << e.request << "\" got: " << reply;
    } else {
      EXPECT_EQ(reply, e.reply) << "request \"" << e.request << "\"";
    }
  }
}

TEST_F(ServerTest, DumpAndWaitReportTheMotor) {
  wuxwin::RemoteMotor motor(server_.Endpoint());
  motor.SetRegister(7, 5);
  motor.SetSafeMode(true);
  const int com = motor.AddPty();
  motor.Start();
  // With no traffic yet, a 50 ms wait returns false instead of throwing.
  EXPECT_FALSE(motor.WaitForRequests(1, 50));
  Line line(Com(com));
  ASSERT_TRUE(line.Open());
  // No handler takes these two zero bytes, so NoiseBytes must count exactly 2 of them.
  line.Send(Bytes({0x00, 0x00}));  // noise before the frame
  line.Send(ReadRegister7);
  EXPECT_TRUE(motor.WaitForRequests(1, 2000));
  const auto dump = motor.Dump();
  EXPECT_NE(std::find(dump.begin(), dump.end(), "safemode 1"), dump.end());
  EXPECT_NE(std::find(dump.begin(), dump.end(), "register 7 5"), dump.end());
  // The dump's request line reads protocol, kind, address, register, value, width and answered,
  // here for the read of register 7 holding 5.
  EXPECT_NE(std::find(dump.begin(), dump.end(), "request native read 1 7 5 width=0 answered"), dump.end());
  EXPECT_EQ(motor.NoiseBytes(), 2u);
  // ClearRequests empties the log on the server, so the next Requests comes back empty.
  motor.ClearRequests();
  EXPECT_TRUE(motor.Requests().empty());
}

}  // namespace
