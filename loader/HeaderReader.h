#pragma once
// The setup file's bracketed header: the version of the configuration tool
// Kelvar that wrote it, the motor type, the module type and the online mode.
// readHeader decides whether a file may be transferred.
#include <string>

#include "platform/StringList.h"

// Why a header was rejected.
enum THeaderCode : int {
  hcNoFileName = 0xFFFF,
  hcEmptyFile = 1,
  hcNoToolVersion = 2,
  hcVersionRejected = 3,
  hcParamLoadFailed = 4,
  hcNoMotorType = 5,
  hcNoModuleType = 6,
  hcNoOnlineMode = 7,
  hcNotOnline = 8,
};

struct THeaderResult {
  bool Valid = false;
  int HeaderCode = 0;  // 0 when valid, else a THeaderCode
  int MotorType = 0;   // when valid
  int ModuleType = 0;  // when valid
  bool Reserved = false;
  int ToolVersion = 0;  // 0 for hcNoFileName, hcEmptyFile and hcNoToolVersion
};

// Reads the file's lines into Lines (left as passed when no regular file of
// that name exists) and checks its header; when the store exists it is
// loaded from those lines as well. A file larger than the store's MaxFileSize
// is refused unread with hcParamLoadFailed, and so is a file that memory does
// not suffice to read or load. Throws platform::EFOpenError when an existing
// file cannot be read.
THeaderResult readHeader(const std::wstring& FileName, platform::TStringList& Lines);

// The value of the header line for Key (the first line that begins with
// "[" + Key, compared ignoring case): true with Value set (possibly empty), false with Value
// untouched when no line has the key. The line is cut as ANSI code-page text
// in one of three forms: "[Key: value]", "[... type value]" and
// "[Key value]" (the value keeping its leading blank).
bool findHeaderValue(const platform::TStringList& Lines, std::string Key, std::string& Value);

// The tool version number of a "Kelvar Version" value: every "." removed,
// then StrToIntDef with default 0 (1.08.060 gives 108060).
int ToolVersionNumber(const std::string& Value);
