#pragma once
// Writes setup files (.qvm) the way the configuration tool does: bracketed
// header lines, then the entries. The "ControlSetup" value is the record
// text (seven ";"-separated fields per record), zlib-compressed, the
// compressed bytes taken as Windows-1252 characters, encoded as UTF-8 and
// then as Base64; "eplc_binary" is the Base64 of the program bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvmgen {

struct Record {
  uint64_t RegNo = 0;
  int64_t RegValue = 0;
  std::string ScaleFactor = "1.0";
  int RegBytes = 4;
  int FromBit = 0;
  int ToBit = 31;
  uint64_t BitMask = 0xFFFFFFFF;
};

struct QvmFile {
  // A header line is left out when its value is absent.
  std::optional<std::string> KelvarVersion = "1.09.020";
  std::optional<std::string> MotorType = "80";
  std::optional<std::string> ModuleType = "0";
  std::optional<std::string> OnlineMode;  // "Yes" for tool versions that need it
  std::optional<std::string> ProfinetStationName;
  bool WithControlSetup = true;
  std::vector<Record> Records;
  // When set, used as the record text instead of Records.
  std::optional<std::string> RecordText;
  std::optional<std::vector<uint8_t>> Eplc;
  std::string LineBreak = "\r\n";
};

// "RegNo;RegValue;Scale;Bytes;From;To;Mask" per record, joined by ";".
std::string RecordText(const std::vector<Record>& Records);
// zlib format (RFC 1950), 15-bit window.
std::string ZlibCompress(const std::string& Bytes, int Level = -1);
std::string Base64Encode(const std::string& Bytes);
// A character below 0x10000 as UTF-8, appended to out.
void AppendUtf8(std::string& out, uint32_t c);
// Bytes taken as Windows-1252 characters, as UTF-8.
std::string Cp1252ToUtf8(const std::string& Bytes);
// The "ControlSetup" value for compressed bytes, and for a record text.
std::string EncodeCompressed(const std::string& Compressed);
std::string EncodeControlSetup(const std::string& RecordText, int Level = -1);

// The whole file as text, and written to Path (throws std::runtime_error).
std::string QvmText(const QvmFile& File);
void WriteQvm(const std::string& Path, const QvmFile& File);

// Reads a text description (see qvmgen_main.cpp); throws
// std::invalid_argument naming the bad line.
QvmFile ParseDescription(const std::string& Text);

}  // namespace qvmgen
