/*
 * Encodes and decodes the words of the control protocol's text lines: numbers, hex byte strings,
 * percent-escaped words, fault knobs and request records. Fault knobs go through one table that
 * pairs each name with a pointer to its FaultKnobs member. FaultNames, FaultWords and
 * ApplyFaultWord all read that table, so they share its names and order, and std::visit picks the
 * conversion by the member's type. RequestLine writes request records as NAME=VALUE words, and
 * ParseRequestLine reads them back.
 */
#include "tests/simserver/ControlProtocol.h"

#include <limits>
#include <sstream>
#include <type_traits>
#include <variant>

namespace wuxsim::control {

namespace {

// Gives the value of one hex digit of either case, or -1; ParseNumber also uses it for decimal
// digits by rejecting any value of base or more.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char Digits[] = "0123456789ABCDEF";

// A number in [low, high]; false when it is none or outside.
bool NumberIn(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  return ParseNumber(text, value) && value >= low && value <= high;
}

using Knob = std::variant<bool FaultKnobs::*, int FaultKnobs::*, uint8_t FaultKnobs::*, size_t FaultKnobs::*,
                          std::string FaultKnobs::*>;

// One knob: its name in the protocol and its member, whose type in the variant chooses how the
// value is written and checked.
struct FaultField {
  const char* name;
  Knob knob;
};

const std::vector<FaultField>& FaultFields() {
  // The order here is the order of FaultNames and of the words FaultWords writes.
  static const std::vector<FaultField> fields = {
      {"silent", &FaultKnobs::Silent},
      {"drop-first", &FaultKnobs::DropFirst},
      {"corrupt-index", &FaultKnobs::CorruptIndex},
      {"corrupt-xor", &FaultKnobs::CorruptXor},
      {"short-by", &FaultKnobs::ShortBy},
      {"faulty-replies", &FaultKnobs::FaultyReplies},
      {"split-at", &FaultKnobs::SplitAt},
      {"split-gap-ms", &FaultKnobs::SplitGapMs},
      {"reply-delay-ms", &FaultKnobs::ReplyDelayMs},
      {"repeat-replies", &FaultKnobs::RepeatReplies},
      {"late-replies", &FaultKnobs::LateReplies},
      {"late-by-ms", &FaultKnobs::LateByMs},
      {"foreign-replies", &FaultKnobs::ForeignReplies},
      {"foreign-sender", &FaultKnobs::ForeignSender},
  };
  return fields;
}

// The booleans, flags and counts of a RequestLine.
bool Flag(const std::string& text, bool& value) {
  // Only "0" or "1" is accepted; anything else leaves value unchanged.
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

}  // namespace

// Splits at any whitespace, so a blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Accepts an optional sign, then decimal digits or 0x followed by hex digits; "-", "0x" and the
// empty string fail. Leading zeros stay decimal: "010" is 10.
bool ParseNumber(const std::string& text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0 || d >= base) return false;
    // Stops before magnitude * base + d would pass 2^64 - 1.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return false;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // A negative number may reach one past INT64_MAX, so "-0x8000000000000000" gives INT64_MIN while
  // the same digits without the sign fail.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return false;
  // For negatives the unsigned subtraction wraps: magnitude 5 gives 2^64 - 5, which converts to
  // -5.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  // An empty byte string becomes "-" so that it is still a word; otherwise each byte becomes two
  // upper-case digits, so {0x0A, 0xFF} gives "0AFF".
  if (bytes.empty()) return "-";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(Digits[b >> 4]);
    out.push_back(Digits[b & 0x0F]);
  }
  return out;
}

std::string Hex(const uint8_t* bytes, size_t count) { return Hex(std::vector<uint8_t>(bytes, bytes + count)); }

// Takes lower- or upper-case pairs. On an odd length or a bad digit it returns false, and bytes
// may keep the pairs read before that point.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

// Only space, percent, LF and CR become %XX, and the empty string becomes "-", so the result is
// one non-empty word.
std::string EscapeWord(const std::string& text) {
  if (text.empty()) return "-";
  // A word that is "-" itself would read back as an empty one.
  if (text == "-") return "%2D";
  std::string out;
  for (char c : text) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '%': out += "%25"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string UnescapeWord(const std::string& word) {
  if (word == "-") return "";
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    // Only a % followed by two hex digits is decoded; any other % is kept as it is, so "%2D" gives
    // "-" and "%G1" stays unchanged.
    if (word[i] == '%' && i + 2 < word.size() && HexDigit(word[i + 1]) >= 0 && HexDigit(word[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(word[i + 1]) * 16 + HexDigit(word[i + 2])));
      i += 2;
    } else {
      out.push_back(word[i]);
    }
  }
  return out;
}

bool IsLoopbackAddress(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '.')) parts.push_back(part);
  // getline drops a trailing empty part, so "127.0.0.1." yields four parts and needs the check on
  // the last character. The empty string fails on the count before back() is read.
  if (parts.size() != 4 || text.back() == '.') return false;
  for (const auto& p : parts) {
    // Each part is one to three decimal digits, so stoi cannot throw here.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 255) {
      return false;
    }
  }
  return parts[0] == "127";
}

const std::vector<std::string>& FaultNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& f : FaultFields()) out.emplace_back(f.name);
    return out;
  }();
  return names;
}

// Writes all knobs, in table order, as NAME=VALUE words separated by single spaces. uint8_t knobs
// print as numbers, not characters, and an empty string prints as "-".
std::string FaultWords(const FaultKnobs& faults) {
  std::string out;
  for (const auto& f : FaultFields()) {
    if (!out.empty()) out += ' ';
    out += f.name;
    out += '=';
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(faults.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            out += EscapeWord(faults.*member);
          } else if constexpr (std::is_same_v<T, bool>) {
            out += (faults.*member) ? '1' : '0';
          } else {
            out += std::to_string(faults.*member);
          }
        },
        f.knob);
  }
  return out;
}

bool ApplyFaultWord(const std::string& word, FaultKnobs& faults, std::string& error) {
  const auto eq = word.find('=');
  // Without '=' the name is the whole word, which is then refused below even when it matches a
  // knob.
  const std::string name = word.substr(0, eq);
  const FaultField* field = nullptr;
  for (const auto& f : FaultFields()) {
    if (name == f.name) field = &f;
  }
  if (field == nullptr || eq == std::string::npos) {
    error = "unknown fault knob \"" + word + "\" (give NAME=VALUE)";
    return false;
  }
  const std::string text = word.substr(eq + 1);
  int64_t v = 0;
  const bool ok = std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(faults.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          const std::string address = UnescapeWord(text);
          // An empty address is taken as it is; any other value must be a 127.x.y.z address.
          if (!address.empty() && !IsLoopbackAddress(address)) return false;
          faults.*member = address;
          return true;
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!NumberIn(text, 0, 1, v)) return false;
          faults.*member = v == 1;
          return true;
        } else if constexpr (std::is_same_v<T, int>) {
          // Counts and times: -1 means "every reply" for faulty-replies and
          // "none" for corrupt-index; nothing below that has a meaning.
          if (!NumberIn(text, -1, std::numeric_limits<int>::max(), v)) return false;
          faults.*member = static_cast<int>(v);
          return true;
        } else {
          // uint8_t: a byte; size_t: an offset into a reply.
          constexpr int64_t high = std::is_same_v<T, uint8_t> ? 255 : std::numeric_limits<int32_t>::max();
          if (!NumberIn(text, 0, high, v)) return false;
          // Every branch assigns only after its check, so on a bad value faults keeps its former
          // setting.
          faults.*member = static_cast<T>(v);
          return true;
        }
      },
      field->knob);
  if (!ok) error = "bad value \"" + text + "\" for fault knob " + name;
  return ok;
}

// Writes all twelve fields in one fixed order. Text fields are escaped and byte strings hex-coded,
// so each value stays one word.
std::string RequestLine(const RequestRecord& r) {
  std::ostringstream out;
  out << "protocol=" << EscapeWord(r.Protocol) << " kind=" << EscapeWord(r.Kind) << " address=" << r.Address
      << " register=" << r.Register << " value=" << r.Value << " width=" << r.Width
      << " link=" << (r.Link == LinkKind::Udp ? "udp" : "serial") << " peer=" << EscapeWord(r.Peer)
      << " dropped=" << (r.Dropped ? 1 : 0) << " answered=" << (r.Answered ? 1 : 0) << " frame=" << Hex(r.Frame)
      << " reply=" << Hex(r.Reply);
  return out.str();
}

// Resets r first, so fields missing from the line keep their defaults. Unknown names are skipped,
// and a repeated name keeps its last value. On an error, r holds what was parsed up to that point.
bool ParseRequestLine(const std::string& line, RequestRecord& r, std::string& error) {
  r = RequestRecord{};
  for (const auto& word : Words(line)) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) {
      error = "not NAME=VALUE: " + word;
      return false;
    }
    const std::string name = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    int64_t n = 0;
    bool ok = true;
    if (name == "protocol") {
      r.Protocol = UnescapeWord(value);
    } else if (name == "kind") {
      r.Kind = UnescapeWord(value);
    } else if (name == "peer") {
      r.Peer = UnescapeWord(value);
    } else if (name == "address") {
      // The address takes the whole int range, unlike width, which must not be negative.
      ok = NumberIn(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n);
      r.Address = static_cast<int>(n);
    } else if (name == "register") {
      ok = ParseNumber(value, r.Register);
    } else if (name == "value") {
      ok = ParseNumber(value, r.Value);
    } else if (name == "width") {
      ok = NumberIn(value, 0, std::numeric_limits<int>::max(), n);
      r.Width = static_cast<int>(n);
    } else if (name == "link") {
      ok = value == "serial" || value == "udp";
      r.Link = value == "udp" ? LinkKind::Udp : LinkKind::Serial;
    } else if (name == "dropped") {
      ok = Flag(value, r.Dropped);
    } else if (name == "answered") {
      ok = Flag(value, r.Answered);
    } else if (name == "frame") {
      ok = ParseHex(value, r.Frame);
    } else if (name == "reply") {
      ok = ParseHex(value, r.Reply);
    }
    if (!ok) {
      error = "bad " + name + " in request line: " + value;
      return false;
    }
  }
  return true;
}

}  // namespace wuxsim::control
