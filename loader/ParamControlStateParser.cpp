// Loading a setup file into the store: the line parser, the "ControlSetup"
// decoding (Base64, UTF-8, ANSI code page, zlib) and the "eplc_binary" entry.
#include <optional>

#include "loader/Base64.h"
#include "loader/NumberParsing.h"
#include "loader/ParamControlStateManager.h"
#include "loader/Tokenizer.h"
#include "loader/Utilities.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "platform/ZDecompressionStream.h"

namespace {

constexpr wchar_t ControlSetupKey[] = L"ControlSetup";
constexpr wchar_t EplcBinaryKey[] = L"eplc_binary";
constexpr wchar_t MotorTypeKey[] = L"Motor type";
// "Motor type" and the one separating character before its number.
constexpr size_t MotorTypeNumberOffset = 11;

// Buffer of the copy out of the decompression stream.
constexpr size_t CopyBufferSize = 1048576;
// A record text beyond this size is treated as a decoding failure rather
// than allowed to exhaust memory.
constexpr size_t MaxInflatedSize = 64u * 1024 * 1024;

// Inflates Compressed whole; nothing when it is corrupt or too large.
std::optional<std::string> Inflate(const std::string& Compressed) {
  try {
    platform::TZDecompressionStream stream(Compressed);
    std::string inflated;
    std::string buffer(CopyBufferSize, '\0');
    while (size_t got = stream.Read(buffer.data(), buffer.size())) {
      if (inflated.size() + got > MaxInflatedSize) return std::nullopt;
      inflated.append(buffer.data(), got);
    }
    return inflated;
  } catch (const platform::EZDecompressionError&) {
    return std::nullopt;
  }
}

// The record text of a "ControlSetup" value; nothing when a step fails.
// A stream that inflates to no bytes gives an empty record text.
std::optional<std::wstring> DecodeControlSetup(const std::wstring& Value) try {
  std::string bytes = Base64Decode(WideToUtf8(Value));
  const std::wstring text = Utf8ToWide(bytes);
  if (text.empty()) return std::nullopt;  // malformed UTF-8 (or nothing decoded)
  std::string compressed;
  if (!platform::WideToAnsi(text, compressed)) return std::nullopt;
  std::optional<std::string> inflated = Inflate(compressed);
  if (!inflated) return std::nullopt;
  return platform::AnsiToWide(*inflated);
} catch (...) {
  return std::nullopt;  // an allocation failure on the way
}

TParamControlState StateFromTokens(const std::vector<std::wstring>& Tokens, size_t First) {
  TParamControlState state;
  state.SetRegNo(ParseUInt64(Tokens[First]));
  state.SetRegValue(ParseInt64(Tokens[First + 1]));
  state.SetRegScaleFactor(ParseScaleFactor(Tokens[First + 2]));
  state.SetRegBytes(ParseWordField(Tokens[First + 3]));
  state.SetFromBit(ParseWordField(Tokens[First + 4]));
  state.SetToBit(ParseWordField(Tokens[First + 5]));
  state.SetBitMask(ParseUInt64(Tokens[First + 6]));
  return state;
}

}  // namespace

bool TParamControlStateManager::LoadFromFile(const std::wstring& Path) {
  if (Path.empty()) return false;
  try {
    platform::TStringList lines;
    lines.LoadFromFile(Path);
    for (int i = 0; i < lines.Count(); ++i) ParseLine(lines[i]);
  } catch (...) {
    return false;
  }
  return true;
}

bool TParamControlStateManager::ParseLine(std::wstring Line) {
  std::wstring& s = TrimChar(Line, L' ');
  const size_t p = s.find(L'=');
  if (p == std::wstring::npos) {
    const size_t d = s.find(MotorTypeKey);
    const size_t e = s.find(L']');
    if (e == std::wstring::npos || d == std::wstring::npos) return false;
    const size_t start = d + MotorTypeNumberOffset;
    const size_t count = e < start ? std::wstring::npos : e - start;
    FMotorType = static_cast<int>(ParseMotorTypeNumber(s.substr(start, count)));
    return true;
  }
  // The key is the text before "=" less the one separating character.
  std::wstring key = p == 0 ? s : s.substr(0, p - 1);
  TrimChar(key, L' ');
  if (key.empty()) return false;

  if (key == ControlSetupKey) {
    std::wstring value = s.substr(p + 1);
    TrimChar(value, L' ');
    if (value.empty()) {
      Clear();
      return true;
    }
    const std::optional<std::wstring> records = DecodeControlSetup(value);
    if (!records) return true;  // undecodable: the store keeps its states
    Clear();
    const std::vector<std::wstring> tokens = SplitText(*records, L';');
    const size_t n = TParamControlState::FieldCount;
    if (!tokens.empty() && tokens.size() % n == 0) {
      for (size_t first = 0; first < tokens.size(); first += n) Add(StateFromTokens(tokens, first));
    }
    return true;
  }
  if (key == EplcBinaryKey) {
    std::wstring value = s.substr(p + 1);
    TrimChar(value, L' ');
    FEplcProgram.clear();
    if (!value.empty()) FEplcProgram = Base64DecodeToBytes(value, value.size());
    return true;
  }
  return false;
}

std::wstring& TParamControlStateManager::DecompressString(std::wstring& Text) {
  if (Text.empty()) return Text;
  Text = DecodeControlSetup(Text).value_or(std::wstring());
  return Text;
}
