// The setup file's header: tool version ranges, the three value forms and
// every header code.
#include <gtest/gtest.h>

#include "loader/HeaderReader.h"
#include "platform/CodePage.h"
#include "tests/loader/TestSupport.h"
#include "tests/qvmgen/QvmWriter.h"

namespace {

using loader_test::StoreTest;
using loader_test::TempDir;
using loader_test::Wide;

// Writes line lists into a temporary setup file with CRLF endings and checks everything readHeader
// reports: validity, header code, motor and module type, and tool version. The row table fixes
// which tool versions are accepted, which versions also need an online mode line, and in which
// order the failure codes win. Further tests cover an empty file name, a missing file and the
// store's contents. The helpers findHeaderValue and ToolVersionNumber are pinned row by row.
// GoodBody and BadBody differ only in one field that makes the parameters unloadable.
const std::string GoodBody = "ControlSetup =" + qvmgen::EncodeControlSetup("10;1;1.0;4;0;31;4294967295");
const std::string BadBody = "ControlSetup =" + qvmgen::EncodeControlSetup("10;1;x;4;0;31;4294967295");

struct Case {
  const char* name;
  std::vector<std::string> lines;
  bool valid;
  int code;
  int motorType;
  int moduleType;
  int toolVersion;
};

// Emits the version line first, then motor, module and online lines in that order, then GoodBody;
// passing an empty string drops that line, which is how rows leave out online mode or a type.
std::vector<std::string> Header(const std::string& version, const std::string& online = "[OnlineMode: Yes]",
                                const std::string& motor = "[Motor type: 64]",
                                const std::string& module = "[ModuleType: 52]") {
  std::vector<std::string> lines{"[Kelvar Version: " + version + "]"};
  for (const std::string& l : {motor, module, online}) {
    if (!l.empty()) lines.push_back(l);
  }
  lines.push_back(GoodBody);
  return lines;
}

// Takes the list by value, so a row can extend a Header result without sharing it.
std::vector<std::string> With(std::vector<std::string> lines, const std::string& extra) {
  lines.push_back(extra);
  return lines;
}

// Versions become numbers by dropping the dots: 1.08.060 gives 108060. The rows accept 108060 up
// to 180000 and from 181060 on, and reject 108059 and 180001 to 181059 with code 3. From 109021
// on, except for 190010 to 190020, a missing online line gives 7. Any online value other than
// exactly "Yes" gives 8. The other codes are 1 for an empty file, 2 for no version line at the
// start, 4 for unloadable parameters or a rejected motor type, 5 for no motor type and 6 for no
// module type. An invalid header reports both types as 0 but keeps the tool version.
const Case Cases[] = {
    {"1.08.060 accepted", Header("1.08.060", ""), true, 0, 64, 52, 108060},
    {"1.08.059 rejected", Header("1.08.059"), false, 3, 0, 0, 108059},
    {"1.80.001 rejected", Header("1.80.001"), false, 3, 0, 0, 180001},
    {"1.81.059 rejected", Header("1.81.059"), false, 3, 0, 0, 181059},
    {"1.80.000 accepted", Header("1.80.000"), true, 0, 64, 52, 180000},
    {"1.81.060 accepted", Header("1.81.060"), true, 0, 64, 52, 181060},
    {"version without colon", {"[Kelvar Version 1.08.060]", "[Motor type: 64]", "[ModuleType: 52]"}, false, 3, 0, 0, 0},
    {"version not a number", Header("1.08.06a"), false, 3, 0, 0, 0},
    {"1.09.020 needs no online mode", Header("1.09.020", ""), true, 0, 64, 52, 109020},
    {"1.90.010 needs no online mode", Header("1.90.010", ""), true, 0, 64, 52, 190010},
    {"1.90.020 needs no online mode", Header("1.90.020", ""), true, 0, 64, 52, 190020},
    {"1.09.021 without online mode", Header("1.09.021", ""), false, 7, 0, 0, 109021},
    {"1.89.999 without online mode", Header("1.89.999", ""), false, 7, 0, 0, 189999},
    {"1.90.021 without online mode", Header("1.90.021", ""), false, 7, 0, 0, 190021},
    {"online blank form", Header("1.09.021", "[OnlineMode Yes]"), true, 0, 64, 52, 109021},
    {"online colon form", Header("1.09.021", "[OnlineMode: Yes]"), true, 0, 64, 52, 109021},
    {"online lower case", Header("1.09.021", "[OnlineMode: yes]"), false, 8, 0, 0, 109021},
    {"online without blank", Header("1.09.021", "[OnlineMode:Yes]"), false, 8, 0, 0, 109021},
    {"online No", Header("1.09.021", "[OnlineMode: No]"), false, 8, 0, 0, 109021},
    {"1.89.999 online No", Header("1.89.999", "[OnlineMode: No]"), false, 8, 0, 0, 189999},
    {"1.90.021 online No", Header("1.90.021", "[OnlineMode: No]"), false, 8, 0, 0, 190021},
    {"1.09.020 ignores online No", Header("1.09.020", "[OnlineMode: No]"), true, 0, 64, 52, 109020},
    {"1.90.020 ignores online No", Header("1.90.020", "[OnlineMode: No]"), true, 0, 64, 52, 190020},
    {"online key ignores case", Header("1.09.021", "[onlinemode: Yes]"), true, 0, 64, 52, 109021},
    {"motor type form", Header("1.08.060", "", "[Motor type 64]"), true, 0, 64, 52, 108060},
    {"motor key ignores case", Header("1.08.060", "", "[motor TYPE: 64]"), true, 0, 64, 52, 108060},
    {"module blank form", Header("1.08.060", "", "[Motor type: 70]", "[ModuleType 53]"), true, 0, 70, 53, 108060},
    {"module not a number", Header("1.08.060", "", "[Motor type: 70]", "[ModuleType: x]"), true, 0, 70, 0, 108060},
    {"negative motor type the parser ignores", Header("1.08.060", "", "[motor type: -5]"), true, 0, -5, 52, 108060},
    {"negative motor type, type form", Header("1.08.060", "", "[Motor type -5]"), false, 4, 0, 0, 108060},
    {"negative motor type, colon form", Header("1.08.060", "", "[Motor type: -5]"), false, 4, 0, 0, 108060},
    {"no motor type", Header("1.08.060", "", ""), false, 5, 0, 0, 108060},
    {"no module type", Header("1.08.060", "", "[Motor type: 64]", ""), false, 6, 0, 0, 108060},
    {"indented header line", {"  [Kelvar Version: 1.08.060]", "[Motor type: 64]", "[ModuleType: 52]"}, false, 2, 0, 0, 0},
    {"no tool version", {"[Motor type: 64]", "[ModuleType: 52]"}, false, 2, 0, 0, 0},
    {"empty file", {}, false, 1, 0, 0, 0},
    {"one empty line", {""}, false, 2, 0, 0, 0},
    {"parameters not loadable", With(Header("1.08.060", ""), BadBody), false, 4, 0, 0, 108060},
    {"motor type that the parser rejects", Header("1.08.060", "", "[Motor type: abc]"), false, 4, 0, 0, 108060},
    {"version before the parameters", With(Header("1.08.059"), BadBody), false, 3, 0, 0, 108059},
    {"parameters before the motor type", With(Header("1.08.060", "", ""), BadBody), false, 4, 0, 0, 108060},
};

class ReadHeaderTest : public StoreTest {
 protected:
  // Each line, including the last, gets its own CRLF; an empty list therefore makes an empty file
  // (code 1), while a single empty line makes a file holding just CRLF (code 2).
  std::wstring Write(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    loader_test::WriteBytes(dir / "setup.qvm", text);
    return Wide(dir / "setup.qvm");
  }
  TempDir dir;
};

// readHeader also fills the passed list with the file's lines, so its count must match the lines
// written, for valid and invalid headers alike.
TEST_F(ReadHeaderTest, EveryCase) {
  for (const Case& c : Cases) {
    platform::TStringList lines;
    const THeaderResult r = readHeader(Write(c.lines), lines);
    EXPECT_EQ(r.Valid, c.valid) << c.name;
    EXPECT_EQ(r.HeaderCode, c.code) << c.name;
    EXPECT_EQ(r.MotorType, c.motorType) << c.name;
    EXPECT_EQ(r.ModuleType, c.moduleType) << c.name;
    EXPECT_FALSE(r.Reserved) << c.name;
    EXPECT_EQ(r.ToolVersion, c.toolVersion) << c.name;
    EXPECT_EQ(lines.Count(), static_cast<int>(c.lines.size())) << c.name;
  }
}

// GoodBody's first field is 10, so after a valid read the store holds exactly one state with that
// register number.
TEST_F(ReadHeaderTest, ValidHeaderLeavesTheFileInTheStore) {
  platform::TStringList lines;
  ASSERT_TRUE(readHeader(Write(Header("1.09.021")), lines).Valid);
  ASSERT_EQ(Store().States().size(), 1u);
  EXPECT_EQ(Store().States().at(0).RegNo(), 10u);
}

// The version line placed in the list is not read and the list keeps its one line, so an empty
// name returns before any line is looked at.
TEST_F(ReadHeaderTest, EmptyNameTouchesNothing) {
  platform::TStringList lines;
  lines.Add(L"[Kelvar Version: 1.08.060]");
  const THeaderResult r = readHeader(L"", lines);
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.HeaderCode, hcNoFileName);
  EXPECT_EQ(r.HeaderCode, 0xFFFF);
  EXPECT_EQ(r.ToolVersion, 0);
  EXPECT_EQ(lines.Count(), 1);
}

// With the store destroyed and the file missing, readHeader reads the lines passed in and skips
// the parameter load; the motor value "abc" therefore gives type 0 instead of code 4.
TEST(ReadHeaderWithoutStore, MissingFileUsesTheLinesAsPassedAndSkipsTheParameters) {
  TParamControlStateManager::Destroy();
  TempDir dir;
  platform::TStringList lines;
  for (const char* l : {"[Kelvar Version: 1.08.060]", "[Motor type: abc]", "[ModuleType: 52]"}) {
    lines.Add(Wide(l));
  }
  const THeaderResult r = readHeader(Wide(dir / "missing.qvm"), lines);
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.MotorType, 0);  // not an integer: 0, the strict parser did not run
  EXPECT_EQ(r.ModuleType, 52);

  platform::TStringList none;
  EXPECT_EQ(readHeader(Wide(dir / "missing.qvm"), none).HeaderCode, hcEmptyFile);
}

// The rows record the exact cut for each line form, such as the leading blank kept in " 64", the
// "es" left when no blank follows the colon, and the whole line returned when no blank follows the
// key. A key written with its bracket is also found. A line not starting with "[" is not found and
// leaves the value untouched. The first list line "[Other: 1]" shows that non-matching lines are
// passed over.
TEST(FindHeaderValue, CutsTheThreeForms) {
  struct Row {
    const char* line;
    const char* key;
    bool found;
    const char* value;
  };
  const Row rows[] = {
      {"[ModuleType: 52]", "ModuleType", true, "52"},
      {"[ModuleType: 52]", "[ModuleType", true, "52"},
      {"[Motor type 64]", "Motor type", true, " 64"},
      {"[OnlineMode Yes]", "OnlineMode", true, " Yes"},
      {"[OnlineMode:Yes]", "OnlineMode", true, "es"},
      {"[ModuleType: 52", "ModuleType", true, ""},     // no "]": nothing to cut
      {"[ModuleType:]", "ModuleType", true, ""},
      {"[ModuleTypeX]", "ModuleType", true, "[ModuleTypeX]"},  // no blank: from the start
      {"[Kelvar Version: 1.09.020] tail", "Kelvar Version", true, "1.09.020"},
      {"[Motor type: \xE9]", "Motor type", true, "\xE9"},
      {"ModuleType: 52]", "ModuleType", false, "untouched"},
  };
  for (const Row& r : rows) {
    platform::TStringList lines;
    lines.Add(L"[Other: 1]");
    lines.Add(platform::AnsiToWide(r.line));
    std::string value = "untouched";
    EXPECT_EQ(findHeaderValue(lines, r.key, value), r.found) << r.line;
    EXPECT_EQ(value, r.value) << r.line;
  }
}

// The wide line is converted to the narrow code page, and a character that has no place there
// arrives as "?".
TEST(FindHeaderValue, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  platform::TStringList lines;
  lines.Add(L"[OnlineMode: Y\x0100s]");
  std::string value;
  ASSERT_TRUE(findHeaderValue(lines, "OnlineMode", value));
  EXPECT_EQ(value, "Y?s");
}

// Leading blanks are accepted, but a trailing blank, a number too large for an int and an empty
// text all fall back to 0.
TEST(ToolVersionNumber, DotsRemovedThenStrToIntDef) {
  EXPECT_EQ(ToolVersionNumber("1.08.060"), 108060);
  EXPECT_EQ(ToolVersionNumber("  1.08.060"), 108060);
  EXPECT_EQ(ToolVersionNumber("1.08.060 "), 0);
  EXPECT_EQ(ToolVersionNumber("99999999999"), 0);
  EXPECT_EQ(ToolVersionNumber(""), 0);
}

}  // namespace
