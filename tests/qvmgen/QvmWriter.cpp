/*
 * Builds the text of a .qvm setup file from a QvmFile and reads QvmFile values from a line-based
 * description. ParseDescription fills header strings, records and ePLC bytes. QvmText then emits
 * the present header lines in a fixed order, followed by the ControlSetup entry, which runs the
 * record text through ZlibCompress, Cp1252ToUtf8 and Base64Encode in that order, and the
 * eplc_binary entry, which is plain Base64 of the program bytes. WriteQvm writes that text
 * unchanged to disk.
 */
#include "tests/qvmgen/QvmWriter.h"

#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvmgen {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters of the bytes 0x80-0x9F in Windows-1252 (unassigned ones map to
// the C1 control of the same value).
constexpr uint16_t HighRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Parses one description word as an unsigned 64-bit value. Base 0 lets stoull take decimal, "0x"
// hex or leading-zero octal. A leading '-' is stripped and the result negated modulo 2^64, so "-1"
// gives 0xFFFFFFFFFFFFFFFF, which the int64_t cast in ParseDescription turns back into -1. Any
// failure is rethrown naming the whole line.
uint64_t Number(const std::string& word, const std::string& line) {
  try {
    size_t used = 0;
    const bool negative = !word.empty() && word[0] == '-';
    const uint64_t v = std::stoull(negative ? word.substr(1) : word, &used, 0);
    // Trailing characters make the word invalid: "12ab" stops after two of its four characters and
    // throws.
    if (used != word.size() - (negative ? 1 : 0)) throw std::invalid_argument(word);
    return negative ? 0 - v : v;
  } catch (const std::exception&) {
    throw std::invalid_argument("not a number in line: " + line);
  }
}

}  // namespace

std::string RecordText(const std::vector<Record>& Records) {
  std::string text;
  for (const Record& r : Records) {
    // The separator goes only between records, so all records form one ';' list with no trailing
    // ';', and an empty vector gives an empty string; the output field order (Scale before Bytes
    // before From) differs from Record's member order.
    if (!text.empty()) text += ';';
    text += std::to_string(r.RegNo) + ';' + std::to_string(r.RegValue) + ';' + r.ScaleFactor + ';' +
            std::to_string(r.RegBytes) + ';' + std::to_string(r.FromBit) + ';' +
            std::to_string(r.ToBit) + ';' + std::to_string(r.BitMask);
  }
  return text;
}

std::string ZlibCompress(const std::string& Bytes, int Level) {
  // compressBound gives the worst-case output size, so the buffer fits any level; compress2
  // overwrites size with the bytes actually produced, and the resize trims to that.
  uLongf size = compressBound(static_cast<uLong>(Bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uLong>(Bytes.size()),
                Level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

std::string Base64Encode(const std::string& Bytes) {
  std::string out;
  // Four characters per started group of three bytes: 4 input bytes reserve 8.
  out.reserve((Bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Only full three-byte groups are handled here; the zero, one or two bytes left over get '='
  // padding below.
  for (; i + 2 < Bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(Bytes[i]) << 16 | static_cast<uint8_t>(Bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(Bytes[i + 2]);
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += Alphabet[(v >> 6) & 63];
    out += Alphabet[v & 63];
  }
  // One byte left gives two characters and "==": "M" (0x4D) gives v = 0x4D0000, indexes 19 and 16,
  // so "TQ==".
  if (i + 1 == Bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(Bytes[i]) << 16;
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == Bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(Bytes[i]) << 16 | static_cast<uint8_t>(Bytes[i + 1]) << 8;
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t c) {
  // At most three bytes are produced, so c must be below 0x10000; 0xE9, for example, becomes 0xC3
  // 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp1252ToUtf8(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (char ch : Bytes) {
    const auto b = static_cast<uint8_t>(ch);
    // Only bytes 0x80-0x9F take their character from HighRange; every other byte value is used as
    // the code point itself, so 0x41 stays 'A' while 0xE9 becomes two UTF-8 bytes.
    AppendUtf8(out, (b >= 0x80 && b <= 0x9F) ? HighRange[b - 0x80] : b);
  }
  return out;
}

std::string EncodeCompressed(const std::string& Compressed) {
  // The compressed bytes pass through Cp1252ToUtf8 before Base64, so the result is longer than
  // plain Base64 of the same bytes.
  return Base64Encode(Cp1252ToUtf8(Compressed));
}

std::string EncodeControlSetup(const std::string& Text, int Level) {
  return EncodeCompressed(ZlibCompress(Text, Level));
}

std::string QvmText(const QvmFile& File) {
  const std::string& br = File.LineBreak;
  std::string text;
  // Header lines appear in this fixed order and only when their optional holds a value; each ends
  // with File.LineBreak.
  if (File.KelvarVersion) text += "[Kelvar Version: " + *File.KelvarVersion + "]" + br;
  if (File.MotorType) text += "[Motor type: " + *File.MotorType + "]" + br;
  if (File.ModuleType) text += "[ModuleType: " + *File.ModuleType + "]" + br;
  if (File.OnlineMode) text += "[OnlineMode: " + *File.OnlineMode + "]" + br;
  if (File.ProfinetStationName) text += "PROFINET StationName =" + *File.ProfinetStationName + br;
  if (File.WithControlSetup) {
    // An explicit RecordText is used as is, in place of the text built from Records.
    text += "ControlSetup =" + EncodeControlSetup(File.RecordText ? *File.RecordText : RecordText(File.Records)) + br;
  }
  if (File.Eplc) {
    // The ePLC bytes get plain Base64, without the Windows-1252 step that ControlSetup uses.
    text += "eplc_binary =" + Base64Encode(std::string(File.Eplc->begin(), File.Eplc->end())) + br;
  }
  return text;
}

void WriteQvm(const std::string& Path, const QvmFile& File) {
  // Binary mode keeps the LineBreak bytes unchanged on every platform, and trunc replaces an
  // existing file.
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << QvmText(File);
  // A stream that failed to open also fails the write, so both cases end in this exception.
  if (!out) throw std::runtime_error("cannot write " + Path);
}

QvmFile ParseDescription(const std::string& Text) {
  QvmFile file;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing carriage return makes CRLF descriptions parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    // Blank or whitespace-only lines fail the read and are skipped, so key is never empty when its
    // first character is tested.
    if (!(words >> key) || key[0] == '#') continue;
    std::string rest;
    // rest is everything after the key with leading whitespace removed, so header values may
    // contain spaces.
    std::getline(words >> std::ws, rest);
    if (key == "kelvar") {
      // A repeated header key overwrites the earlier value.
      file.KelvarVersion = rest;
    } else if (key == "motor") {
      file.MotorType = rest;
    } else if (key == "module") {
      file.ModuleType = rest;
    } else if (key == "online") {
      file.OnlineMode = rest;
    } else if (key == "station") {
      file.ProfinetStationName = rest;
    } else if (key == "record") {
      std::istringstream fields(rest);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      // Fields come as REG VALUE FROMBIT TOBIT MASK SCALE BYTES, and any left out keep Record's
      // defaults.
      if (f.size() < 2 || f.size() > 7) throw std::invalid_argument("bad record line: " + line);
      Record r;
      r.RegNo = Number(f[0], line);
      r.RegValue = static_cast<int64_t>(Number(f[1], line));
      if (f.size() > 2) r.FromBit = static_cast<int>(Number(f[2], line));
      if (f.size() > 3) r.ToBit = static_cast<int>(Number(f[3], line));
      if (f.size() > 4) r.BitMask = Number(f[4], line);
      if (f.size() > 5) r.ScaleFactor = f[5];
      if (f.size() > 6) r.RegBytes = static_cast<int>(Number(f[6], line));
      file.Records.push_back(r);
    } else if (key == "eplc") {
      // eplc lines add up: bytes from earlier lines are kept and the new ones appended.
      std::vector<uint8_t> bytes = file.Eplc.value_or(std::vector<uint8_t>());
      std::istringstream hex(rest);
      // Each word is read as hex by prefixing "0x", and only its low byte is kept, so "1FF" stores
      // 0xFF.
      for (std::string w; hex >> w;) bytes.push_back(static_cast<uint8_t>(Number("0x" + w, line) & 0xFF));
      file.Eplc = bytes;
    } else if (key == "no-controlsetup") {
      file.WithControlSetup = false;
    } else {
      throw std::invalid_argument("unknown line: " + line);
    }
  }
  return file;
}

}  // namespace qvmgen
