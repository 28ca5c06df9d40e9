// The words of the control protocol: numbers, bytes and text read back as
// written, every fault knob and every field of a request across the wire, and
// values a knob cannot take refused with the reason.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/simserver/ControlProtocol.h"

namespace {

namespace ctl = wuxsim::control;

// One ParseNumber case: the word, whether it must parse, and the value expected when it does.
struct NumberCase {
  const char* text;
  bool ok;
  int64_t value;
};

// Lets gtest name a failing parameter by its text rather than by the struct's raw bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ProtocolNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ProtocolNumber, ParsesWholeWordOrNothing) {
  const NumberCase& c = GetParam();
  // The value is checked only when the case must parse, so whatever a refused parse leaves in it
  // is allowed.
  int64_t value = 12345;
  EXPECT_EQ(ctl::ParseNumber(c.text, value), c.ok) << '"' << c.text << '"';
  if (c.ok) {
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

// The int64 limits parse both ways, and "9223372036854775808" is one past the maximum.
// "-0x80000000" shows that the sign also applies to hex. A bare prefix or sign, a trailing letter,
// a doubled sign, a leading space and a decimal point are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolNumber,
    ::testing::Values(NumberCase{"0", true, 0}, NumberCase{"-5", true, -5}, NumberCase{"+7", true, 7},
                      NumberCase{"0x1F", true, 31}, NumberCase{"0XfF", true, 255},
                      NumberCase{"-0x80000000", true, -2147483648LL},
                      NumberCase{"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
                      NumberCase{"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
                      NumberCase{"9223372036854775808", false, 0}, NumberCase{"18446744073709551617", false, 0},
                      NumberCase{"", false, 0}, NumberCase{"0x", false, 0}, NumberCase{"-", false, 0},
                      NumberCase{"12a", false, 0}, NumberCase{"0x1G", false, 0}, NumberCase{"--1", false, 0},
                      NumberCase{" 1", false, 0}, NumberCase{"1.5", false, 0}));

// A round trip through Hex and ParseHex keeps every byte, including 0x00, 0x7F/0x80 and 0x0A. An
// empty vector is written as "-" and read back as no bytes.
TEST(ProtocolBytes, HexReadsBackAndRefusesWhatIsNone) {
  const std::vector<uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF, 0x0A};
  std::vector<uint8_t> back;
  ASSERT_TRUE(ctl::ParseHex(ctl::Hex(bytes), back));
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(ctl::Hex({}), "-");
  ASSERT_TRUE(ctl::ParseHex("-", back));
  EXPECT_TRUE(back.empty());
  // Refused: an empty string (no bytes must be written "-"), an odd digit count, non-hex digits, a
  // 0x prefix, and "-" with a trailing space.
  for (const char* bad : {"", "ABC", "ZZ", "0x00", "- "}) EXPECT_FALSE(ctl::ParseHex(bad, back)) << bad;
}

TEST(ProtocolText, WordsReadBackWithSpacesPercentsAndDashes) {
  // "-" and "%20" are included so they cannot collide with the escapes for the empty word and for
  // a space.
  for (const std::string& text : std::vector<std::string>{"", "-", "a b", "100%", "%20", "two\r\nlines", "--", "plain"}) {
    const std::string word = ctl::EscapeWord(text);
    // An escaped word must hold no separator or line end and must never be empty. An empty word
    // would vanish between the single spaces of a line.
    EXPECT_EQ(word.find_first_of(" \r\n"), std::string::npos) << word;
    EXPECT_FALSE(word.empty());
    EXPECT_EQ(ctl::UnescapeWord(word), text) << word;
  }
}

TEST(ProtocolText, LoopbackAddressesOnly) {
  const std::string net = "127.";
  EXPECT_TRUE(ctl::IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(ctl::IsLoopbackAddress("127.255.255.255"));
  EXPECT_TRUE(ctl::IsLoopbackAddress(net + "40.1.200"));
  // Refused: only three parts, a part above 255, a trailing dot, an empty part, a letter, leading
  // zeros, a first part other than 127, a host name, and an empty string.
  for (const std::string& bad : {net + "0.0", net + "0.0.256", net + "0.0.1.", net + "0..1", net + "0.0.x",
                                std::string("128.0.0.1"), std::string("10.0.0.1"), std::string("localhost"),
                                net + "0.0.0001", std::string("")}) {
    EXPECT_FALSE(ctl::IsLoopbackAddress(bad)) << bad;
  }
}

// Every knob set away from its default goes out and comes back.
TEST(ProtocolFaults, EveryKnobReadsBack) {
  // Every knob is moved away from its default so a knob that fails to go out or come back shows.
  // ForeignSender has to be a loopback address, or ApplyFaultWord would refuse it.
  wuxsim::FaultKnobs f;
  f.Silent = true;
  f.DropFirst = 2;
  f.CorruptIndex = 3;
  f.CorruptXor = 0xFF;
  f.ShortBy = 4;
  f.FaultyReplies = 5;
  f.SplitAt = 6;
  f.SplitGapMs = 7;
  f.ReplyDelayMs = 8;
  f.RepeatReplies = 9;
  f.LateReplies = 10;
  f.LateByMs = 11;
  f.ForeignReplies = 12;
  f.ForeignSender = "127.0.0.1";
  wuxsim::FaultKnobs back;
  const auto words = ctl::Words(ctl::FaultWords(f));
  // FaultWords writes exactly one word per knob, as many words as FaultNames lists.
  ASSERT_EQ(words.size(), ctl::FaultNames().size());
  for (const auto& word : words) {
    std::string error;
    // The words are applied onto a default FaultKnobs, so each compared field can only match if
    // its word carried it.
    ASSERT_TRUE(ctl::ApplyFaultWord(word, back, error)) << error;
  }
  EXPECT_EQ(back.Silent, f.Silent);
  EXPECT_EQ(back.DropFirst, f.DropFirst);
  EXPECT_EQ(back.CorruptIndex, f.CorruptIndex);
  EXPECT_EQ(back.CorruptXor, f.CorruptXor);
  EXPECT_EQ(back.ShortBy, f.ShortBy);
  EXPECT_EQ(back.FaultyReplies, f.FaultyReplies);
  EXPECT_EQ(back.SplitAt, f.SplitAt);
  EXPECT_EQ(back.SplitGapMs, f.SplitGapMs);
  EXPECT_EQ(back.ReplyDelayMs, f.ReplyDelayMs);
  EXPECT_EQ(back.RepeatReplies, f.RepeatReplies);
  EXPECT_EQ(back.LateReplies, f.LateReplies);
  EXPECT_EQ(back.LateByMs, f.LateByMs);
  EXPECT_EQ(back.ForeignReplies, f.ForeignReplies);
  EXPECT_EQ(back.ForeignSender, f.ForeignSender);
}

class ProtocolFaultRefused : public ::testing::TestWithParam<const char*> {};

// A knob the simulator would misread (or a foreign sender it would fail to
// bind on its own thread) never reaches it.
TEST_P(ProtocolFaultRefused, NamesTheWord) {
  wuxsim::FaultKnobs f;
  std::string error;
  // The refused words are a boolean other than 0/1, a word with no '=', an unknown name, an XOR
  // value outside a byte, negative counts, a non-number, a value past 2147483647, a sender that is
  // not a loopback address or not an address at all, and an empty name.
  EXPECT_FALSE(ctl::ApplyFaultWord(GetParam(), f, error));
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolFaultRefused,
                         ::testing::Values("silent=2", "silent", "nosuch=1", "corrupt-xor=256", "corrupt-xor=-1",
                                           "split-at=-1", "drop-first=-2", "reply-delay-ms=x",
                                           "reply-delay-ms=2147483648", "foreign-sender=10.0.0.1",
                                           "foreign-sender=somewhere", "=1"));

TEST(ProtocolRequests, EveryFieldReadsBack) {
  // Kind holds a space and a percent sign to exercise escaping. Value is the int32 minimum, and
  // Reply is empty so it travels as "-".
  wuxsim::RequestRecord r;
  r.Protocol = "native";
  r.Kind = "odd kind%";
  r.Address = 255;
  r.Register = 300;
  r.Value = -2147483648LL;
  r.Width = 4;
  r.Frame = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x07, 0xF8, 0xAA, 0xAA};
  r.Reply = {};
  r.Link = wuxsim::LinkKind::Udp;
  r.Peer = "127.0.0.1:4242";
  r.Dropped = true;
  r.Answered = false;
  wuxsim::RequestRecord back;
  std::string error;
  ASSERT_TRUE(ctl::ParseRequestLine(ctl::RequestLine(r), back, error)) << error;
  EXPECT_EQ(back.Protocol, r.Protocol);
  EXPECT_EQ(back.Kind, r.Kind);
  EXPECT_EQ(back.Address, r.Address);
  EXPECT_EQ(back.Register, r.Register);
  EXPECT_EQ(back.Value, r.Value);
  EXPECT_EQ(back.Width, r.Width);
  EXPECT_EQ(back.Frame, r.Frame);
  EXPECT_EQ(back.Reply, r.Reply);
  EXPECT_EQ(back.Link, r.Link);
  EXPECT_EQ(back.Peer, r.Peer);
  EXPECT_EQ(back.Dropped, r.Dropped);
  EXPECT_EQ(back.Answered, r.Answered);
  // A serial request without a peer, answered.
  r.Link = wuxsim::LinkKind::Serial;
  r.Peer.clear();
  r.Answered = true;
  r.Reply = {0x11, 0x11, 0x11};
  // back still holds the first pass's peer, so an empty Peer can only come back if the second line
  // clears or overwrites it.
  ASSERT_TRUE(ctl::ParseRequestLine(ctl::RequestLine(r), back, error)) << error;
  EXPECT_EQ(back.Link, wuxsim::LinkKind::Serial);
  EXPECT_EQ(back.Peer, "");
  EXPECT_TRUE(back.Answered);
  EXPECT_EQ(back.Reply, r.Reply);
}

TEST(ProtocolRequests, RefusesFieldsItCannotRead) {
  wuxsim::RequestRecord r;
  std::string error;
  // Refused: an unknown link, an odd hex digit count, a non-boolean, a non-numeric register, a
  // negative width, and a word with no '='.
  for (const char* bad : {"link=tcp", "frame=ABC", "answered=yes", "register=seven", "width=-1", "plainword"}) {
    EXPECT_FALSE(ctl::ParseRequestLine(bad, r, error)) << bad;
  }
  // A field name it does not know is skipped, not refused.
  EXPECT_TRUE(ctl::ParseRequestLine("protocol=native later-field=1", r, error)) << error;
}

}  // namespace
