// Loading a setup file into the store: the line parser, the "ControlSetup"
// decoding (Base64, UTF-8, ANSI code page, zlib) and the "eplc_binary" entry.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>

#include "loader/Base64.h"
#include "loader/DelimiterScan.h"
#include "loader/NumberParsing.h"
#include "loader/ParamControlStateManager.h"
#include "loader/Tokenizer.h"
#include "loader/Utilities.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "platform/ZDecompressionStream.h"

namespace {

// The texts the parser looks for, in the character type of the line.
template <class TChar>
struct TKeys;
template <>
struct TKeys<char> {
  static constexpr std::string_view ControlSetup = "ControlSetup";
  static constexpr std::string_view EplcBinary = "eplc_binary";
  static constexpr std::string_view MotorType = "Motor type";
};
template <>
struct TKeys<wchar_t> {
  static constexpr std::wstring_view ControlSetup = L"ControlSetup";
  static constexpr std::wstring_view EplcBinary = L"eplc_binary";
  static constexpr std::wstring_view MotorType = L"Motor type";
};
// "Motor type" and the one separating character before its number.
constexpr size_t MotorTypeNumberOffset = 11;

// Piece of the copy out of the decompression stream.
constexpr size_t CopyBufferSize = 1048576;
// A record text beyond this size is treated as a decoding failure rather
// than allowed to exhaust memory.
constexpr size_t MaxInflatedSize = TParamControlStateManager::MaxRecordTextSize;
// Room of a decoding buffer kept after a load: enough for some 300 000
// records.
constexpr size_t MaxKeptRoom = 16u * 1024 * 1024;

// Runs Release when the scope ends, however it ends.
template <class TRelease>
struct TAtScopeEnd {
  TRelease Release;
  ~TAtScopeEnd() { Release(); }
};
template <class TRelease>
TAtScopeEnd(TRelease) -> TAtScopeEnd<TRelease>;

// A "ControlSetup" entry whose value cannot be decoded, or whose record text
// does not divide into records: the file is corrupt and its load fails.
class ECorruptEntry : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Inflates Compressed whole into Inflated (its room reused); false when the
// stream is corrupt or too large.
bool Inflate(const std::string& Compressed, std::string& Inflated) {
  try {
    platform::TZDecompressionStream stream(Compressed);
    // Room for a typical record text at once; each piece is read into the
    // room that is already there, so the text is written once.
    Inflated.clear();
    Inflated.reserve(std::min(Compressed.size() * 4 + CopyBufferSize, MaxInflatedSize + CopyBufferSize));
    size_t size = 0;
    for (;;) {
      Inflated.resize(size + CopyBufferSize);
      const size_t got = stream.Read(Inflated.data() + size, CopyBufferSize);
      if (got == 0) break;
      size += got;
      if (size > MaxInflatedSize) return false;
    }
    Inflated.resize(size);
    return true;
  } catch (const platform::EZDecompressionError&) {
    return false;
  }
}

// Decodes a "ControlSetup" value into its record text, as code-page bytes,
// in RecordText; Payload holds the decoded bytes on the way. False when a
// step fails. A stream that inflates to no bytes gives an empty record
// text.
template <class TChar>
bool DecodeControlSetup(std::basic_string_view<TChar> Value, std::string& Payload, std::string& RecordText) try {
  // 1-2. The value's UTF-8 form, Base64-decoded. Code-page text needs no
  // encoding first: every character of the code page has a UTF-8 form, and
  // Base64 reads only ASCII characters, which UTF-8 keeps as they are.
  if constexpr (std::is_same_v<TChar, char>) {
    Base64Decode(Value, Payload);
  } else {
    Base64Decode(WideToUtf8(Value), Payload);
  }
  // 3-4. Those bytes read as UTF-8, each character taken in the code page.
  if (Payload.empty()) return false;         // nothing decoded
  if (!Utf8ToAnsi(Payload)) return false;  // malformed UTF-8, or outside the code page
  // 5-6. Inflated: the record text.
  return Inflate(Payload, RecordText);
} catch (...) {
  return false;  // an allocation failure on the way
}

using TRecordTokens = std::array<std::string_view, TParamControlState::FieldCount>;

TParamControlState StateFromTokens(const TRecordTokens& Tokens) {
  TParamControlState state;
  state.SetRegNo(ParseUInt64(Tokens[0]));
  state.SetRegValue(ParseInt64(Tokens[1]));
  state.SetRegScaleFactor(ParseScaleFactor(Tokens[2]));
  state.SetRegBytes(ParseWordField(Tokens[3]));
  state.SetFromBit(ParseWordField(Tokens[4]));
  state.SetToBit(ParseWordField(Tokens[5]));
  state.SetBitMask(ParseUInt64(Tokens[6]));
  return state;
}

// The record whose first token follows Position: the tokenizer's position,
// the delimiter that ended the previous token (0 at the start); Position
// moves on to the delimiter after the record, as the tokenizer moves it.
TParamControlState ReadRecord(std::string_view RecordText, size_t& Position) {
  TRecordTokens tokens;
  for (std::string_view& token : tokens) {
    if (!NextTokenOf(RecordText, ';', true, Position, token)) throw std::logic_error("record text ended early");
  }
  return StateFromTokens(tokens);
}

// ReadRecord for a record as a setup file writes it: each field a plain
// integer (ReadPlainInteger; the byte count and bit numbers within the int
// range) or, for the scale factor, a plain decimal (ReadPlainDecimal), and
// each ended by a single ";". Such a record has the tokens ReadRecord finds
// and the values it converts, here read with word-wide operations, each
// field's end taken from Delimiters (which must have taken the delimiters
// up to Position). Words are read up to PlainReadAhead bytes past a field's
// start, so records near the end of the text are left to ReadRecord. False,
// with Position and Delimiters unchanged, for a record of any other form.
bool ReadPlainRecord(std::string_view RecordText, size_t& Position, TDelimiterScan& Delimiters,
                     TParamControlState& State) {
  constexpr size_t n = TParamControlState::FieldCount;
  constexpr size_t ScaleField = 2;
  // Beyond the int range the full conversion of a byte count or bit number
  // reports an error.
  constexpr uint64_t NoLimit = UINT64_MAX - 1, IntLimit = (uint64_t{1} << 31) - 1;
  constexpr uint64_t Limits[n] = {NoLimit, NoLimit, 0, IntLimit, IntLimit, IntLimit, NoLimit};
  const char* const text = RecordText.data();
  const TDelimiterScan before = Delimiters;
  size_t start = Position == 0 ? 0 : Position + 1;
  size_t stop = 0;  // the field's ";"
  uint64_t values[n] = {};
  double scale = 0;
  bool plain = true;
  for (size_t field = 0; field < n && plain; ++field) {
    stop = Delimiters.Take();
    if (stop == start || stop == RecordText.size() || RecordText.size() - start < PlainReadAhead) {
      plain = false;  // an empty token (a run of ";"), no ";" after it, or too near the end
    } else if (field == ScaleField) {
      const char* p = text + start;
      plain = ReadPlainDecimal(p, text + stop, scale) && p == text + stop;
    } else {
      bool negative = false;
      uint64_t magnitude = 0;
      size_t length = 0;
      plain = ReadPlainInteger(text + start, negative, magnitude, length) && length == stop - start &&
              magnitude <= Limits[field] + negative;
      values[field] = negative ? 0 - magnitude : magnitude;
    }
    start = stop + 1;
  }
  if (!plain) {
    Delimiters = before;
    return false;
  }
  // With at most 15 digits no value overflows 64 bits.
  State.SetRegNo(values[0]);
  State.SetRegValue(static_cast<int64_t>(values[1]));
  State.SetRegScaleFactor(scale);
  State.SetRegBytes(static_cast<uint16_t>(values[3]));
  State.SetFromBit(static_cast<uint16_t>(values[4]));
  State.SetToBit(static_cast<uint16_t>(values[5]));
  State.SetBitMask(values[6]);
  Position = stop;
  return true;
}

}  // namespace

bool TParamControlStateManager::LoadFromFile(const std::wstring& Path) {
  const TAtScopeEnd release{[this] { ReleaseExcessRoom(); }};
  StartLoad();
  if (Path.empty()) return false;
  try {
    FFileLines.LoadFromFile(Path, MaxFileSize);
  } catch (...) {
    return false;
  }
  return ParseLines(FFileLines);
}

bool TParamControlStateManager::LoadFromLines(const platform::TStringList& Lines) {
  const TAtScopeEnd release{[this] { ReleaseExcessRoom(); }};
  StartLoad();
  return ParseLines(Lines);
}

void TParamControlStateManager::StartLoad() {
  Clear();
  std::vector<uint8_t>().swap(FEplcProgram);
}

bool TParamControlStateManager::ParseLines(const platform::TStringList& Lines) {
  try {
    // The lines of a code-page file are parsed as the file's bytes, so the
    // long "ControlSetup" line is never widened.
    Lines.VisitLines([this](auto Line) { ParseLineText(Line); });
  } catch (...) {
    return false;  // a malformed or corrupt entry, or memory ran out
  }
  return true;
}

bool TParamControlStateManager::ParseLine(std::wstring Line) {
  const TAtScopeEnd release{[this] { ReleaseExcessRoom(); }};
  return ParseLineText(std::wstring_view(Line));
}

void TParamControlStateManager::ReleaseExcessRoom() {
  for (std::string* buffer : {&FPayload, &FRecordText}) {
    if (buffer->capacity() > MaxKeptRoom) std::string().swap(*buffer);
  }
  if (FFileLines.Room() > MaxKeptRoom) FFileLines = platform::TStringList();
}

template <class TChar>
bool TParamControlStateManager::ParseLineText(std::basic_string_view<TChar> Line) {
  using TKey = TKeys<TChar>;
  const std::basic_string_view<TChar> s = TrimView(Line, TChar(' '));
  const size_t p = s.find(TChar('='));
  if (p == s.npos) {
    const size_t d = s.find(TKey::MotorType);
    const size_t e = s.find(TChar(']'));
    if (e == s.npos || d == s.npos) return false;
    const size_t start = d + MotorTypeNumberOffset;
    if (start > s.size()) throw std::out_of_range("no motor type number");
    const size_t count = e < start ? s.npos : e - start;
    FMotorType = static_cast<int>(ParseMotorTypeNumber(s.substr(start, count)));
    return true;
  }
  // The key is the text before "=" less the one separating character.
  const std::basic_string_view<TChar> key = TrimView(p == 0 ? s : s.substr(0, p - 1), TChar(' '));
  if (key.empty()) return false;
  const std::basic_string_view<TChar> value = TrimView(s.substr(p + 1), TChar(' '));

  if (key == TKey::ControlSetup) {
    if (value.empty()) {
      Clear();
      return true;
    }
    if (!DecodeControlSetup(value, FPayload, FRecordText)) throw ECorruptEntry("ControlSetup value not decodable");
    Clear();
    AddRecords(FRecordText);
    return true;
  }
  if (key == TKey::EplcBinary) {
    FEplcProgram.clear();
    if (!value.empty()) FEplcProgram = Base64DecodeToBytes(value, value.size());
    return true;
  }
  return false;
}

// The record text is split and read as code-page bytes: the code page gives
// ";", blanks, digits, signs and "." the same values as the wide text, and
// every other character stays another character, so the tokens and numbers
// are those of the wide record text.
void TParamControlStateManager::AddRecords(std::string_view RecordText) {
  const size_t n = TParamControlState::FieldCount;
  const size_t count = CountTokens(RecordText, ';', true);
  if (count % n != 0) throw ECorruptEntry("ControlSetup record text not in groups of seven");
  const size_t records = count / n;
  // No room is set aside from the count: the states and their index grow
  // with the records actually added, which a text of repeats keeps few. A
  // record that fails to parse ends the load, the ones before it added.
  size_t position = 0;
  TDelimiterScan delimiters(RecordText, ';');
  for (size_t r = 0; r < records; ++r) {
    TParamControlState state;
    if (!ReadPlainRecord(RecordText, position, delimiters, state)) {
      state = ReadRecord(RecordText, position);
      delimiters.SkipTo(position + 1);
    }
    Add(state);
  }
}

std::wstring& TParamControlStateManager::DecompressString(std::wstring& Text) {
  if (Text.empty()) return Text;
  const TAtScopeEnd release{[this] { ReleaseExcessRoom(); }};
  try {
    Text = DecodeControlSetup(std::wstring_view(Text), FPayload, FRecordText) ? platform::AnsiToWide(FRecordText)
                                                                             : std::wstring();
  } catch (...) {
    Text.clear();
  }
  return Text;
}
