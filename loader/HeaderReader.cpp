#include "loader/HeaderReader.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "loader/ParamControlStateManager.h"
#include "platform/CodePage.h"
#include "platform/Module.h"

namespace {

constexpr int MinToolVersion = 108060;
constexpr int RejectedToolVersionsFrom = 180001;
constexpr int RejectedToolVersionsTo = 181059;

// StrToIntDef: leading blanks, an optional sign and decimal digits filling
// the whole text, within 32 bits; anything else gives Default.
int StrToIntDef(const std::string& Text, int Default) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  if (i == Text.size()) return Default;
  int64_t value = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return Default;
    value = value * 10 + (Text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return Default;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return Default;
  return static_cast<int>(value);
}

// Delphi's Copy: positions from 1, a count of zero or less gives nothing, a
// start beyond the end gives nothing, a count past the end stops there.
std::string Copy(const std::string& Text, int64_t Start, int64_t Count) {
  if (Start < 1) Start = 1;
  if (Count <= 0 || Start > static_cast<int64_t>(Text.size())) return std::string();
  return Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Count));
}

// 1-based position of Needle in Text, 0 when absent.
int64_t Pos(const std::string& Needle, const std::string& Text) {
  const size_t at = Text.find(Needle);
  return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

THeaderResult Rejected(int Code, int ToolVersion) { return {false, Code, 0, 0, false, ToolVersion}; }

}  // namespace

int ToolVersionNumber(const std::string& Value) {
  std::string digits = Value;
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  return StrToIntDef(digits, 0);
}

THeaderResult readHeader(const std::wstring& FileName, platform::TStringList& Lines) {
  if (FileName.empty()) return Rejected(hcNoFileName, 0);
  int toolVersion = 0;
  try {
    // Only a regular file is read; a file beyond the store's limit is
    // refused before it is read, as the store would refuse it.
    const bool fileRead = platform::RegularFileExists(FileName);
    if (fileRead) Lines.LoadFromFile(FileName, TParamControlStateManager::MaxFileSize);
    if (Lines.Count() == 0) return Rejected(hcEmptyFile, 0);

    std::string value;
    if (!findHeaderValue(Lines, "Kelvar Version", value)) return Rejected(hcNoToolVersion, 0);
    toolVersion = ToolVersionNumber(value);
    if (toolVersion < MinToolVersion) return Rejected(hcVersionRejected, toolVersion);
    if (toolVersion >= RejectedToolVersionsFrom && toolVersion <= RejectedToolVersionsTo) {
      return Rejected(hcVersionRejected, toolVersion);
    }

    // The store is loaded from the lines just read, not from a second
    // reading of the file. Without a file there is nothing to load.
    if (TParamControlStateManager::Exists() &&
        !(fileRead && TParamControlStateManager::Instance()->LoadFromLines(Lines))) {
      return Rejected(hcParamLoadFailed, toolVersion);
    }

    if (!findHeaderValue(Lines, "Motor type", value)) return Rejected(hcNoMotorType, toolVersion);
    const int motorType = StrToIntDef(value, 0);
    if (!findHeaderValue(Lines, "ModuleType", value)) return Rejected(hcNoModuleType, toolVersion);
    const int moduleType = StrToIntDef(value, 0);

    if ((toolVersion > 109020 && toolVersion < 190000) || toolVersion > 190020) {
      if (!findHeaderValue(Lines, "OnlineMode", value)) return Rejected(hcNoOnlineMode, toolVersion);
      if (value != "Yes" && value != " Yes") return Rejected(hcNotOnline, toolVersion);
    }
    return {true, 0, motorType, moduleType, false, toolVersion};
  } catch (const platform::EFileTooLarge&) {
    return Rejected(hcParamLoadFailed, toolVersion);
  } catch (const std::bad_alloc&) {
    // Memory ran out while the file was read: it cannot be loaded.
    return Rejected(hcParamLoadFailed, toolVersion);
  }
}

bool findHeaderValue(const platform::TStringList& Lines, std::string Key, std::string& Value) {
  if (Key.find('[') == std::string::npos) Key = "[" + Key;
  const int index = Lines.IndexOfPrefix(platform::AnsiToWide(Key));
  if (index < 0) return false;
  const std::string line = Lines.AnsiStrings(index);

  const int64_t e = Pos("]", line);
  if (const int64_t c = Pos(":", line); c > 0) {
    Value = Copy(line, c + 2, e - (c + 2));
  } else if (const int64_t t = Pos("type", line) + 4; t > 4) {
    Value = Copy(line, t, e - t);
  } else {
    const int64_t b = Pos(" ", line);
    Value = Copy(line, b, e - b);
  }
  return true;
}
