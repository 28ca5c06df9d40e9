// Loading a setup file into the store: the line parser, the "ControlSetup"
// decoding (Base64, UTF-8, ANSI code page, zlib) and the "eplc_binary" entry.
#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "loader/Base64.h"
#include "loader/NumberParsing.h"
#include "loader/ParamControlStateManager.h"
#include "loader/Tokenizer.h"
#include "loader/Utilities.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "platform/ZDecompressionStream.h"

namespace {

constexpr std::wstring_view ControlSetupKey = L"ControlSetup";
constexpr std::wstring_view EplcBinaryKey = L"eplc_binary";
constexpr std::wstring_view MotorTypeKey = L"Motor type";
// "Motor type" and the one separating character before its number.
constexpr size_t MotorTypeNumberOffset = 11;

// Piece of the copy out of the decompression stream.
constexpr size_t CopyBufferSize = 1048576;
// A record text beyond this size is treated as a decoding failure rather
// than allowed to exhaust memory.
constexpr size_t MaxInflatedSize = 64u * 1024 * 1024;

// Inflates Compressed whole; nothing when it is corrupt or too large.
std::optional<std::string> Inflate(const std::string& Compressed) {
  try {
    platform::TZDecompressionStream stream(Compressed);
    std::string inflated;
    size_t size = 0;
    for (;;) {
      if (inflated.size() - size < CopyBufferSize) {
        inflated.resize(std::max(inflated.size() * 2, size + CopyBufferSize));
      }
      const size_t got = stream.Read(inflated.data() + size, CopyBufferSize);
      if (got == 0) break;
      size += got;
      if (size > MaxInflatedSize) return std::nullopt;
    }
    inflated.resize(size);
    return inflated;
  } catch (const platform::EZDecompressionError&) {
    return std::nullopt;
  }
}

// The record text of a "ControlSetup" value, as code-page bytes; nothing
// when a step fails. A stream that inflates to no bytes gives an empty
// record text.
std::optional<std::string> DecodeControlSetup(std::wstring_view Value) try {
  const std::string bytes = Base64Decode(WideToUtf8(Value));
  const std::wstring text = Utf8ToWide(bytes);
  if (text.empty()) return std::nullopt;  // malformed UTF-8 (or nothing decoded)
  std::string compressed;
  if (!platform::WideToAnsi(text, compressed)) return std::nullopt;
  return Inflate(compressed);
} catch (...) {
  return std::nullopt;  // an allocation failure on the way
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

}  // namespace

bool TParamControlStateManager::LoadFromFile(const std::wstring& Path) {
  if (Path.empty()) return false;
  try {
    platform::TStringList lines;
    lines.LoadFromFile(Path);
    for (int i = 0; i < lines.Count(); ++i) ParseLine(std::move(lines[i]));
  } catch (...) {
    return false;
  }
  return true;
}

bool TParamControlStateManager::ParseLine(std::wstring Line) {
  const std::wstring_view s = TrimView(std::wstring_view(Line), L' ');
  const size_t p = s.find(L'=');
  if (p == s.npos) {
    const size_t d = s.find(MotorTypeKey);
    const size_t e = s.find(L']');
    if (e == s.npos || d == s.npos) return false;
    const size_t start = d + MotorTypeNumberOffset;
    if (start > s.size()) throw std::out_of_range("no motor type number");
    const size_t count = e < start ? s.npos : e - start;
    FMotorType = static_cast<int>(ParseMotorTypeNumber(s.substr(start, count)));
    return true;
  }
  // The key is the text before "=" less the one separating character.
  const std::wstring_view key = TrimView(p == 0 ? s : s.substr(0, p - 1), L' ');
  if (key.empty()) return false;
  const std::wstring_view value = TrimView(s.substr(p + 1), L' ');

  if (key == ControlSetupKey) {
    if (value.empty()) {
      Clear();
      return true;
    }
    const std::optional<std::string> records = DecodeControlSetup(value);
    if (!records) return true;  // undecodable: the store keeps its states
    Clear();
    AddRecords(*records);
    return true;
  }
  if (key == EplcBinaryKey) {
    FEplcProgram.clear();
    if (!value.empty()) FEplcProgram = Base64DecodeToBytes(std::wstring(value), value.size());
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
  if (count == 0 || count % n != 0) return;
  FIndex.Reserve(count / n);
  // Records are parsed a batch at a time and the index slots of the batch
  // fetched ahead, so that the duplicate tests do not wait on memory one
  // after another. A record that fails to parse ends the batch: the ones
  // before it are added, then the error passes on.
  constexpr size_t BatchSize = 32;
  std::vector<std::pair<TParamControlState, uint64_t>> batch;
  batch.reserve(BatchSize);
  const auto addBatch = [&] {
    for (const auto& [state, hash] : batch) FIndex.Prefetch(hash);
    for (const auto& [state, hash] : batch) AddHashed(state, hash);
    batch.clear();
  };
  TRecordTokens tokens;
  size_t field = 0;
  try {
    ForEachToken(RecordText, ';', true, [&](std::string_view token) {
      tokens[field++] = token;
      if (field < n) return;
      field = 0;
      TParamControlState state = StateFromTokens(tokens);
      batch.emplace_back(state, TStateIndex::Hash(state));
      if (batch.size() == BatchSize) addBatch();
    });
  } catch (...) {
    addBatch();
    throw;
  }
  addBatch();
}

std::wstring& TParamControlStateManager::DecompressString(std::wstring& Text) {
  if (Text.empty()) return Text;
  try {
    const std::optional<std::string> records = DecodeControlSetup(Text);
    Text = records ? platform::AnsiToWide(*records) : std::wstring();
  } catch (...) {
    Text.clear();
  }
  return Text;
}
