// ePLC commands and the program download through the exports of the loaded
// library, against the simulated motor.
#include <climits>

#include "tests/commands/CommandsFixture.h"

namespace cmdtest {
namespace {

using wuxsim::HandleResult;

std::vector<uint8_t> Program(size_t size) {
  std::vector<uint8_t> p(size);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

// The download frame of one block as the motor must receive it.
std::vector<uint8_t> BlockFrame(uint8_t family, int address, int blockNumber, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = {family, family, family};
  wuxsim::PutPair(f, static_cast<uint8_t>(address));
  wuxsim::PutPair(f, static_cast<uint8_t>(data.size() + 1));
  wuxsim::PutPair(f, static_cast<uint8_t>(blockNumber));
  for (uint8_t b : data) wuxsim::PutPair(f, b);
  f.push_back(0xAA);
  f.push_back(0xAA);
  return f;
}

std::vector<int> Commands(const std::vector<wuxsim::RequestRecord>& reqs) {
  std::vector<int> out;
  for (const auto& r : reqs) {
    if (r.Kind == "command") out.push_back(static_cast<int>(r.Value));
  }
  return out;
}

std::vector<wuxsim::RequestRecord> Blocks(const std::vector<wuxsim::RequestRecord>& reqs) {
  std::vector<wuxsim::RequestRecord> out;
  for (const auto& r : reqs) {
    if (r.Kind == "block") out.push_back(r);
  }
  return out;
}

TEST_F(Motor, CommandFrameCarriesOneDataByteAndWaitsForTheReply) {
  Connect(Link::Serial, 1);
  const auto start = Clock::now();
  EXPECT_EQ(lib.Put_ePLC_cmd(5), 1) << Traffic();
  EXPECT_GE(MsSince(start), 50) << "a successful command is followed by a 50 ms pause";
  EXPECT_EQ(lib.Put_ePLC_cmd(255), 1) << Traffic();
  EXPECT_EQ(lib.Put_ePLC_cmd(256), -1);
  EXPECT_EQ(lib.Put_ePLC_cmd(static_cast<unsigned>(-1)), -1);
  auto reqs = Requests("eplc");
  ASSERT_EQ(reqs.size(), 2u) << Traffic();
  EXPECT_EQ(Hex(reqs[0].Frame), "61 61 61 01 FE 01 FE 05 FA AA AA");
  EXPECT_EQ(Hex(reqs[1].Frame), "61 61 61 01 FE 01 FE FF 00 AA AA");
}

// The command family and the padding of the last block follow the module
// type and the protocol variant the motor type selects.
TEST_F(Motor, CommandFamiliesAndLastBlockPadding) {
  Connect(Link::Udp);
  struct Case {
    int motorType;  // 127: variant 17, 70: variant 1, 3: variant 0, 5: variant 3
    int moduleType;
    uint8_t command;
    uint8_t download;
    bool padded;
  };
  const Case cases[] = {
      {127, 0, 0x61, 0x62, true}, {127, 4, 0x61, 0x62, true}, {70, 0, 0x61, 0x62, false},
      {5, 4, 0x61, 0x62, false},  {5, 0, 0x91, 0x92, false},  {3, 0, 0x91, 0x92, false},
  };
  const std::vector<uint8_t> program = Program(300);
  for (const Case& c : cases) {
    SCOPED_TRACE("motor type " + std::to_string(c.motorType) + ", module type " + std::to_string(c.moduleType));
    lib.SetMotorTypeSelection(c.motorType);
    lib.SetModuleTypeSelection(c.moduleType);
    dev.ClearRequests();
    ASSERT_EQ(lib.Put_ePLC(program.data(), 300), 300) << Traffic();

    auto reqs = Requests("eplc");
    EXPECT_EQ(Commands(reqs), (std::vector<int>{2, 7, 1, 2}));
    for (const auto& r : reqs) {
      EXPECT_EQ(r.Frame[0], r.Kind == "command" ? c.command : c.download) << Hex(r.Frame);
    }
    auto blocks = Blocks(reqs);
    ASSERT_EQ(blocks.size(), 3u) << Traffic();
    // 44 program bytes remain for block 2; variant 17 fills it up with 0xFF.
    std::vector<uint8_t> last(program.begin() + 256, program.end());
    if (c.padded) last.resize(128, 0xFF);
    EXPECT_EQ(Hex(blocks[2].Frame), Hex(BlockFrame(c.download, 255, 2, last)));
    EXPECT_EQ(Hex({blocks[2].Frame.begin() + 5, blocks[2].Frame.begin() + 7}), c.padded ? "81 7E" : "2D D2");
    std::vector<uint8_t> expected = program;
    if (c.padded) expected.resize(384, 0xFF);
    EXPECT_EQ(Blob(wuxsim::EplcHandler::ProgramKey), expected);
  }
}

TEST_F(Motor, DownloadFramesOnTheSerialLine) {
  Connect(Link::Serial, 3);
  const std::vector<uint8_t> program = Program(300);
  ASSERT_EQ(lib.Put_ePLC(program.data(), 300), 300) << Traffic();
  auto blocks = Blocks(Requests("eplc"));
  ASSERT_EQ(blocks.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    const std::vector<uint8_t> data(program.begin() + 128 * k, program.begin() + 128 * (k + 1));
    EXPECT_EQ(blocks[static_cast<size_t>(k)].Frame.size(), 267u);
    EXPECT_EQ(Hex(blocks[static_cast<size_t>(k)].Frame), Hex(BlockFrame(0x62, 3, k, data)));
  }
  std::vector<uint8_t> expected(384, 0xFF);
  std::copy(program.begin(), program.end(), expected.begin());
  EXPECT_EQ(Blob(wuxsim::EplcHandler::ProgramKey), expected);
}

TEST_F(Motor, BlockNumbersWrapAfter255) {
  Connect(Link::Udp);
  const std::vector<uint8_t> program = Program(32769);
  ASSERT_EQ(lib.Put_ePLC(program.data(), 32769), 32769) << "blocks acknowledged: "
                                                        << Blocks(Requests("eplc")).size();
  auto blocks = Blocks(Requests("eplc"));
  ASSERT_EQ(blocks.size(), 257u);
  EXPECT_EQ(Hex({blocks[255].Frame.begin() + 7, blocks[255].Frame.begin() + 9}), "FF 00");
  EXPECT_EQ(Hex({blocks[256].Frame.begin() + 7, blocks[256].Frame.begin() + 9}), "00 FF");
  EXPECT_EQ(blocks[256].Width, 128) << "one program byte and 127 bytes of padding";
  std::vector<uint8_t> expected = program;
  expected.resize(257 * 128, 0xFF);
  EXPECT_EQ(Blob(wuxsim::EplcHandler::ProgramKey), expected);
}

// An empty program still runs the commands around the download; a negative
// length or a missing program is refused before anything reaches the motor.
TEST_F(Motor, EmptyOrMissingProgram) {
  Connect(Link::Udp);
  const uint8_t program[1] = {0x42};
  EXPECT_EQ(lib.Put_ePLC(program, 0), 0);
  auto reqs = Requests();
  EXPECT_EQ(Commands(reqs), (std::vector<int>{2, 7, 1, 2}));
  EXPECT_TRUE(Blocks(reqs).empty());

  struct Case {
    const char* name;
    const uint8_t* data;
    int length;
  };
  const Case refused[] = {
      {"length -1", program, -1}, {"lowest length", program, INT_MIN}, {"no program", nullptr, 10}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    dev.ClearRequests();
    EXPECT_EQ(lib.Put_ePLC(c.data, c.length), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(dev.Requests().empty()) << Traffic();
  }
}

// Command replies: eight data bytes fill the first receive; the serial line
// tops a longer reply up, a UDP datagram must be exactly 25 bytes.
class EplcReplies : public Motor, public ::testing::WithParamInterface<Link> {};

TEST_P(EplcReplies, EveryByteOfTheReplyIsChecked) {
  const bool udp = GetParam() == Link::Udp;
  Connect(GetParam(), 1);
  struct Case {
    const char* name;
    int corruptIndex;
    int dataBytes;
    int result;
  };
  const Case cases[] = {
      {"eight data bytes", -1, 8, 1},
      {"byte 3 not 0x00", 3, 8, 0},
      {"byte 4 not 0xFF", 4, 8, 0},
      {"wrong family echo", 1, 8, 0},
      {"wrong length complement", 6, 8, 0},
      {"wrong data complement", 8, 8, 0},
      {"wrong end byte", 24, 8, 0},
      {"nine data bytes", -1, 9, udp ? 0 : 1},
      {"seven data bytes", -1, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wuxsim::FaultKnobs f;
    f.CorruptIndex = c.corruptIndex;
    SetFaults(f);
    With([&](wuxsim::DeviceState&) { return eplc_->ReplyDataBytes = c.dataBytes; });
    EXPECT_EQ(lib.Put_ePLC_cmd(2), c.result) << Traffic();
    if (!udp) {
      EXPECT_TRUE(PortFree());
    }
    // A serial reply that failed part-way may leave bytes on the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The first failing step ends Put_ePLC: nothing after it is sent.
  wuxsim::FaultKnobs f;
  f.CorruptIndex = 3;
  SetFaults(f);
  With([&](wuxsim::DeviceState&) { return eplc_->ReplyDataBytes = 8; });
  dev.ClearRequests();
  const std::vector<uint8_t> program = Program(10);
  EXPECT_EQ(lib.Put_ePLC(program.data(), 10), 0);
  EXPECT_EQ(Commands(Requests()), (std::vector<int>{2}));
}

INSTANTIATE_TEST_SUITE_P(Links, EplcReplies, ::testing::Values(Link::Serial, Link::Udp),
                         [](const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); });

// From command 7 on the motor answers 300 ms late: beyond the normal serial
// time-outs for three bytes (203 ms), within the doubled ones of the download
// (403 ms).
class SlowFromCommand7 : public wuxsim::EplcHandler {
 public:
  HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                      wuxsim::DeviceState& state) override {
    HandleResult r = EplcHandler::Handle(data, size, ctx, state);
    if (r.status == HandleResult::Status::Consumed && state.Log.back().Kind == "command" &&
        state.Log.back().Value == 7) {
      r.after = [](wuxsim::DeviceState& s) { s.Faults.ReplyDelayMs = 300; };
    }
    return r;
  }
};

TEST_F(Motor, RefusedBlockEndsTheDownloadWithTheTimeoutsRestored) {
  auto slow = std::make_unique<SlowFromCommand7>();
  slow->RefuseBlock = 2;
  dev.AddHandler(std::move(slow));
  Connect(Link::Serial, 1);
  const std::vector<uint8_t> program = Program(5 * 128);
  EXPECT_EQ(lib.Put_ePLC(program.data(), 640), 0);

  auto reqs = Requests("eplc");
  EXPECT_EQ(Commands(reqs), (std::vector<int>{2, 7})) << Traffic();
  auto blocks = Blocks(reqs);
  ASSERT_EQ(blocks.size(), 3u) << "no block after the refused one\n" << Traffic();
  EXPECT_EQ(Blob(wuxsim::EplcHandler::ProgramKey),
            std::vector<uint8_t>(program.begin(), program.begin() + 256))
      << "blocks 0 and 1 were heard in spite of the late acknowledgements";
  EXPECT_TRUE(PortFree());

  // Back at factor 1 the late motor is no longer heard.
  EXPECT_EQ(lib.WriteRegister(1, 10, 5), 0);
  SetFaults({});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(lib.WriteRegister(1, 10, 5), 1) << Traffic();
}

// The line goes away between command 7 and the download: its opening fails,
// Put_ePLC reports the failure (no exception reaches the caller), and the
// time-outs are back to normal afterwards.
class UnlinkAfterCommand7 : public SlowFromCommand7 {
 public:
  explicit UnlinkAfterCommand7(std::string link) : link_(std::move(link)) {}
  HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                      wuxsim::DeviceState& state) override {
    HandleResult r = SlowFromCommand7::Handle(data, size, ctx, state);
    if (r.after) unlink(link_.c_str());
    return r;
  }

 private:
  std::string link_;
};

TEST_F(Motor, DownloadThatCannotOpenThePortFailsWithTheTimeoutsRestored) {
  const std::string link = com_.Com(ComPort);
  dev.AddHandler(std::make_unique<UnlinkAfterCommand7>(link));
  Connect(Link::Serial, 1);
  const std::vector<uint8_t> program = Program(200);
  EXPECT_EQ(lib.Put_ePLC(program.data(), 200), 0);
  EXPECT_TRUE(Blocks(Requests()).empty());

  ASSERT_EQ(symlink(slave_.c_str(), link.c_str()), 0);
  // Still 300 ms late: not heard with the normal time-outs.
  EXPECT_EQ(lib.WriteRegister(1, 10, 5), 0);
  SetFaults({});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(lib.WriteRegister(1, 10, 5), 1) << Traffic();
}

}  // namespace
}  // namespace cmdtest
