// Loading a setup file's body into the store: entry lines, the ControlSetup
// decoding (Base64, UTF-8, Windows-1252, zlib) and the ePLC program.
#include <gtest/gtest.h>

#include <algorithm>

#include "loader/PCStateIterator.h"
#include "platform/CodePage.h"
#include "tests/loader/TestSupport.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

using loader_test::StoreTest;
using loader_test::TempDir;
using loader_test::Wide;

// Encodes the record text with the writer's ControlSetup encoding and widens it to the line type
// ParseLine takes.
std::wstring Payload(const std::string& recordText) { return Wide(qvmgen::EncodeControlSetup(recordText)); }

// RegNo of every state, in the order the store's States() iterates them.
std::vector<uint64_t> RegNos(const TParamControlStateManager& store) {
  std::vector<uint64_t> out;
  for (const auto& [key, state] : store.States()) out.push_back(state.RegNo());
  return out;
}

// Bytes 0x80 to 0x9F are where the code page maps bytes to characters other than the same code
// point, as 0x80 to U+20AC (see the DecompressString test).
bool HasHighControlBytes(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0x9F;
  });
}

// Records whose compressed form holds bytes 0x80-0x9F, which travel as
// characters such as U+20AC and must come back as the same bytes.
std::vector<qvmgen::Record> RecordsWithHighControlBytes() {
  // Tries seeds upward until the compressed text holds such a byte. The seed sequence is fixed, so
  // every run picks the same records, but the loop has no bound of its own.
  for (uint64_t seed = 1;; ++seed) {
    std::vector<qvmgen::Record> records;
    uint64_t x = seed;
    for (int i = 0; i < 40; ++i) {
      // One step of a 64-bit linear congruential generator; unsigned overflow wraps modulo 2^64.
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      qvmgen::Record r;
      // RegNo stays in 1..4000, never 0, since the store drops RegNo 0 and the per-record
      // comparison below would then misalign.
      r.RegNo = 1 + (x >> 40) % 4000;
      r.RegValue = static_cast<int64_t>((x >> 8) % 100000) - 50000;
      r.FromBit = static_cast<int>((x >> 3) % 16);
      // ToBit runs from FromBit to FromBit + 15, so 0..30.
      r.ToBit = r.FromBit + static_cast<int>((x >> 5) % 16);
      records.push_back(r);
    }
    if (HasHighControlBytes(qvmgen::ZlibCompress(qvmgen::RecordText(records)))) return records;
  }
}

// Two records of seven fields: RegNo, RegValue, scale factor, byte count, FromBit, ToBit and bit
// mask, in the order the next test reads them back.
const char* const TwoStates = "1;2;1.0;4;0;15;65535;2;3;1.0;4;0;7;255";

// The text before "=" loses its last character and blanks around it. "ControlSetup =" and
// "ControlSetup:=" both give ControlSetup. The tab case shows a leading tab is not stripped the
// way blanks are.
TEST_F(StoreTest, EntryKeyIsTheTextBeforeEqualsLessOneCharacter) {
  struct Case {
    std::wstring line;
    bool used;
  };
  const std::wstring p = Payload(TwoStates);
  const Case cases[] = {
      {L"ControlSetup =" + p, true},
      {L"ControlSetup:=" + p, true},
      {L"   ControlSetup   =   " + p + L"   ", true},
      {L"ControlSetup=" + p, false},   // key ControlSetu
      {L"controlsetup =" + p, false},  // keys compare exactly
      {L"\tControlSetup =" + p, false},
      {L"PROFINET StationName =abc", false},
      {L"=ControlSetup", false},
      {L" =x", false},  // empty key
      {L"", false},
      {L"no entry here", false},
  };
  for (const Case& c : cases) {
    // Cleared before each case so the size check sees only what this line stored.
    Store().Clear();
    // Only the first 20 characters go into the failure message, since the payload makes lines
    // long.
    EXPECT_EQ(Store().ParseLine(c.line), c.used) << std::string(c.line.begin(), c.line.begin() + std::min<size_t>(20, c.line.size()));
    EXPECT_EQ(Store().States().size(), c.used ? 2u : 0u);
  }
}

TEST_F(StoreTest, RecordTextGivesStatesInGroupsOfSeven) {
  ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(TwoStates)));
  ASSERT_EQ(Store().States().size(), 2u);
  const TParamControlState& first = Store().States().at(0);
  EXPECT_EQ(first.RegNo(), 1u);
  EXPECT_EQ(first.RegValue(), 2);
  EXPECT_EQ(first.RegScaleFactor(), 1.0);
  EXPECT_EQ(first.RegBytes(), 4);
  EXPECT_EQ(first.FromBit(), 0);
  EXPECT_EQ(first.ToBit(), 15);
  EXPECT_EQ(first.BitMask(), 65535u);
  EXPECT_EQ(Store().States().at(1).RegNo(), 2u);
  EXPECT_EQ(Store().States().at(1).BitMask(), 255u);

  struct Case {
    const char* text;
    std::vector<uint64_t> regNos;
  };
  const Case cases[] = {
      {"5;0;1.0;4;0;31;4294967295;", {5}},                    // trailing ";" yields nothing
      {"5;0;1.0;4;0;31;1;5;0;1.0;4;0;31;1", {5}},             // verbatim repeat stored once
      {"0;0;1.0;4;0;31;1;6;0;1.0;4;0;31;1", {6}},             // RegNo 0 dropped
      {"x;0;1.0;4;0;31;1", {}},                               // RegNo without a number: 0
      {";;", {}},                                             // no token at all: no records
      {"-1;-7;2.5e0;2;3;4;-1", {18446744073709551615u}},
  };
  for (const Case& c : cases) {
    // Each accepted line replaces the states instead of adding to them, which is why only this
    // case's RegNos remain.
    EXPECT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(c.text))) << c.text;
    EXPECT_EQ(RegNos(Store()), c.regNos) << c.text;
  }
  // These fields come from the last case, "-1;-7;2.5e0;...": a negative value and an exponent
  // scale factor parse, and a RegNo of -1 wraps to the largest 64-bit value.
  EXPECT_EQ(Store().States().at(0).RegValue(), -7);
  EXPECT_EQ(Store().States().at(0).RegScaleFactor(), 2.5);
}

// A record text that does not divide into records of seven fields is a
// corrupt entry: the line fails, and the store is left empty.
TEST_F(StoreTest, TokenCountNotAMultipleOfSevenFails) {
  for (const char* text : {"1;2;1.0;4;0;15",                                   // 6 tokens
                           ";1;2;1.0;4;0;15;65535",                            // leading empty token: 8
                           "1;2;1.0;4;0;15;65535;2;3;1.0;4;0;7;255;9",         // 15
                           ";"}) {                                              // one empty token
    // Refilled first, so an empty store afterwards shows the failing line cleared it rather than
    // leaving the earlier states.
    ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(TwoStates)));
    EXPECT_ANY_THROW(Store().ParseLine(L"ControlSetup =" + Payload(text))) << text;
    EXPECT_TRUE(Store().States().empty()) << text;
  }
}

// Records are stored one by one as they parse. A bad field in the second record throws after the
// first is already in the store.
TEST_F(StoreTest, MalformedRecordFieldFailsAfterEarlierRecordsWereStored) {
  struct Case {
    const char* text;
    size_t storedBefore;
  };
  const Case cases[] = {
      {"1;0;1.0;4;0;31;1;2;0;x;4;0;31;1", 1},           // scale factor x
      {"1;0;1.0;4;0;31;1;2;0;1.0;four;0;31;1", 1},      // byte count
      {"1;0;1.0;4;0;31;1;2;0;1.0;4;0;99999999999;1", 1},  // bit number beyond int
      {"1;0; ;4;0;31;1", 0},                             // blank scale factor
  };
  for (const Case& c : cases) {
    EXPECT_ANY_THROW(Store().ParseLine(L"ControlSetup =" + Payload(c.text))) << c.text;
    EXPECT_EQ(Store().States().size(), c.storedBefore) << c.text;
  }
}

// A value that cannot be decoded fails its line before the store changes;
// an empty value empties it.
TEST_F(StoreTest, UndecodableValueFailsEmptyValueEmptiesTheStore) {
  ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(TwoStates)));
  const std::string notZlib = "this is not a zlib stream";
  const std::string truncated = qvmgen::ZlibCompress(TwoStates).substr(0, 10);
  const std::wstring undecodable[] = {
      Wide(qvmgen::EncodeCompressed(notZlib)),
      Wide(qvmgen::EncodeCompressed(truncated)),
      Wide(qvmgen::Base64Encode("\xC3\x28\x01\x02")),      // malformed UTF-8
      Wide(qvmgen::Base64Encode("\xC4\x80\xC4\x80")),      // U+0100: not in the code page
      L"\x0100\x0101",                                     // no Base64 character at all
      L"====",                                             // decodes to nothing
  };
  // Decoding fails before anything is cleared, so the two earlier states stay.
  for (const std::wstring& value : undecodable) {
    EXPECT_ANY_THROW(Store().ParseLine(L"ControlSetup =" + value));
    EXPECT_EQ(Store().States().size(), 2u);
  }
  // A value of blanks only counts as empty: it succeeds and empties the store.
  EXPECT_TRUE(Store().ParseLine(L"ControlSetup =   "));
  EXPECT_TRUE(Store().States().empty());
}

TEST_F(StoreTest, HighControlBytesOfTheCompressedStreamComeBackAsTheSameBytes) {
  const std::vector<qvmgen::Record> records = RecordsWithHighControlBytes();
  const std::string text = qvmgen::RecordText(records);
  std::wstring value = Payload(text);
  // The decompressed text must equal the code-page conversion of the original bytes. Bytes 0x80 to
  // 0x9F must come back as the same bytes.
  EXPECT_EQ(Store().DecompressString(value), platform::AnsiToWide(text));

  ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(text)));
  ASSERT_EQ(Store().States().size(), records.size());
  size_t i = 0;
  for (const auto& [key, state] : Store().States()) {
    EXPECT_EQ(state.RegNo(), records[i].RegNo);
    EXPECT_EQ(state.RegValue(), records[i].RegValue);
    EXPECT_EQ(state.FromBit(), records[i].FromBit);
    EXPECT_EQ(state.ToBit(), records[i].ToBit);
    ++i;
  }
}

// Empty input gives an empty result. Input that does not decode gives an empty result and also
// empties the string passed in.
TEST_F(StoreTest, DecompressStringInPlace) {
  std::wstring empty;
  EXPECT_EQ(Store().DecompressString(empty), L"");
  std::wstring text = Payload("a;b\x80\xE9");
  // 0x80 becomes U+20AC and 0xE9 becomes U+00E9, so the text is read through the code page rather
  // than as UTF-8.
  EXPECT_EQ(Store().DecompressString(text), L"a;b\x20AC\xE9");  // the record text is code-page text
  std::wstring bad = L"not base64 of zlib";
  EXPECT_EQ(Store().DecompressString(bad), L"");
  EXPECT_EQ(bad, L"");
}

// An empty record text succeeds with no records, unlike ";", which throws as a single empty token.
TEST_F(StoreTest, PayloadInflatingToNothingGivesAnEmptyRecordList) {
  ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(TwoStates)));
  EXPECT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload("")));
  EXPECT_TRUE(Store().States().empty());
}

TEST_F(StoreTest, PayloadInflatingBeyondTheBoundIsADecodingFailure) {
  ASSERT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(TwoStates)));
  // One delimiter past MaxRecordTextSize must fail in decoding, before the store is touched.
  const std::string huge(TParamControlStateManager::MaxRecordTextSize + 1, ';');
  EXPECT_ANY_THROW(Store().ParseLine(L"ControlSetup =" + Payload(huge)));
  EXPECT_EQ(Store().States().size(), 2u);
  // At the bound the text is decoded: nothing but delimiters, no records.
  EXPECT_TRUE(Store().ParseLine(L"ControlSetup =" + Payload(huge.substr(1))));
  EXPECT_TRUE(Store().States().empty());
}

TEST_F(StoreTest, EplcBinaryEntry) {
  struct Case {
    std::wstring line;
    std::string bytes;
  };
  const Case cases[] = {
      {L"eplc_binary =SGVsbG8=", "Hello"},
      {L"eplc_binary =SGVsbG8", "Hello"},
      {L"eplc_binary =SGVs bG8=", "Hel"},
      {L"  eplc_binary =  SGVsbG8=  ", "Hello"},
      {L"eplc_binary =", ""},
  };
  for (const Case& c : cases) {
    // Set to "AAAA" first, so each case shows the entry replaces the program. An empty value
    // empties it.
    ASSERT_TRUE(Store().ParseLine(L"eplc_binary =AAAA"));
    EXPECT_TRUE(Store().ParseLine(c.line));
    EXPECT_EQ(std::string(Store().EplcProgram().begin(), Store().EplcProgram().end()), c.bytes);
  }
  EXPECT_FALSE(Store().ParseLine(L"eplc_binary=SGVsbG8="));  // key eplc_binar
}

TEST_F(StoreTest, MotorTypeLine) {
  struct Case {
    std::wstring line;
    int motorType;
  };
  // The colon is optional and blanks may surround the number. 4294967295 fits 32 bits and is
  // stored as -1.
  const Case cases[] = {{L"[Motor type: 64]", 64}, {L"[Motor type 65]", 65}, {L"  [Motor type:  66 ]", 66},
                        {L"[Motor type:4294967295]", -1}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Store().ParseLine(c.line));
    EXPECT_EQ(Store().MotorType(), c.motorType);
  }
  EXPECT_FALSE(Store().ParseLine(L"Motor type: 64"));   // no "]"
  EXPECT_FALSE(Store().ParseLine(L"[motor type: 64]"));  // case matters here
  // Lines without "]" are not motor type lines and return false. With "]" present, a missing,
  // non-numeric or over-32-bit value throws.
  for (const wchar_t* bad : {L"[Motor type]", L"[Motor type: ]", L"[Motor type: x]", L"[Motor type: 4294967296]",
                             L"[Motor type"}) {
    if (std::wstring(bad).find(L']') == std::wstring::npos) {
      EXPECT_FALSE(Store().ParseLine(bad));
    } else {
      EXPECT_ANY_THROW(Store().ParseLine(bad)) << bad;
    }
  }
}

// Every Write overwrites the same setup.qvm in the temporary directory.
class LoadFromFileTest : public StoreTest {
 protected:
  std::wstring Write(const std::string& text) {
    loader_test::WriteBytes(dir / "setup.qvm", text);
    return Wide(dir / "setup.qvm");
  }
  TempDir dir;
};

TEST_F(LoadFromFileTest, EachLoadHoldsOnlyItsOwnFile) {
  qvmgen::QvmFile file;
  file.Records = {{10, 1}, {20, 2}};
  file.Eplc = std::vector<uint8_t>{1, 2, 3};
  file.ProfinetStationName = "station-1";
  ASSERT_TRUE(Store().LoadFromFile(Write(qvmgen::QvmText(file))));
  EXPECT_EQ(RegNos(Store()), (std::vector<uint64_t>{10, 20}));
  EXPECT_EQ(Store().EplcProgram(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Store().MotorType(), 80);

  // Neither a ControlSetup nor an eplc_binary entry: no states, no program.
  qvmgen::QvmFile bare;
  // Loading a file without these entries must clear the states and program left by the previous
  // load.
  bare.WithControlSetup = false;
  bare.MotorType = "81";
  ASSERT_TRUE(Store().LoadFromFile(Write(qvmgen::QvmText(bare))));
  EXPECT_TRUE(Store().States().empty());
  EXPECT_TRUE(Store().EplcProgram().empty());
  EXPECT_EQ(Store().MotorType(), 81);

  // Two ControlSetup entries: the last one's records.
  const std::string twice = "ControlSetup =" + qvmgen::EncodeControlSetup("7;0;1;4;0;31;1") + "\n" +
                            "ControlSetup =" + qvmgen::EncodeControlSetup("8;0;1;4;0;31;1") + "\n";
  ASSERT_TRUE(Store().LoadFromFile(Write(twice)));
  EXPECT_EQ(RegNos(Store()), (std::vector<uint64_t>{8}));
  // A third one that does not decode makes the file corrupt.
  EXPECT_FALSE(Store().LoadFromFile(Write(twice + "ControlSetup =garbage\n")));
}

// An empty path, a missing file and a directory all give false.
TEST_F(LoadFromFileTest, FailuresReturnFalse) {
  EXPECT_FALSE(Store().LoadFromFile(L""));
  EXPECT_FALSE(Store().LoadFromFile(Wide(dir / "missing.qvm")));
  EXPECT_FALSE(Store().LoadFromFile(Wide(dir.Path())));

  const std::string bad = "ControlSetup =" + qvmgen::EncodeControlSetup("1;0;1;4;0;31;1;2;0;x;4;0;31;1") +
                          "\r\neplc_binary =SGVsbG8=\r\n";
  // The bad second record stops the load. The first record stays stored, and the eplc_binary line
  // after it is never read.
  EXPECT_FALSE(Store().LoadFromFile(Write(bad)));
  EXPECT_EQ(RegNos(Store()), (std::vector<uint64_t>{1}));  // stored before the failure
  EXPECT_TRUE(Store().EplcProgram().empty());                // later lines not reached

  // The throw from a motor type line without a value surfaces as false, not as an exception.
  EXPECT_FALSE(Store().LoadFromFile(Write("[Motor type]\r\n")));
}

}  // namespace
