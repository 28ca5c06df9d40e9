#include "loader/Utilities.h"

#include <cstdint>
#include <stdexcept>

#include "loader/Assert.h"
#include "loader/SharedMutex.h"
#include "platform/CodePage.h"

std::shared_ptr<std::mutex> utilitiesnb_mutex;

namespace {

// Guards the first-use creation of utilitiesnb_mutex.
std::mutex CreationLock;

std::shared_ptr<std::mutex> ConversionMutex() {
  std::lock_guard<std::mutex> lock(CreationLock);
  if (!utilitiesnb_mutex) {
    std::shared_ptr<std::mutex> copy = utilitiesnb_mutex;
    utilitiesnb_mutex = GetOrCreateSharedMutex(copy);
  }
  return utilitiesnb_mutex;
}

class EConversion : public std::runtime_error {
 public:
  EConversion() : std::runtime_error("text cannot be converted") {}
};

// Bytes of the UTF-8 form of a character of the model; 0 for one outside it
// (above U+FFFF or a surrogate).
size_t Utf8Length(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF)) return 3;
  return 0;
}

std::string EncodeUtf8(std::wstring_view text) {
  size_t length = 0;
  for (wchar_t wc : text) {
    const size_t n = Utf8Length(static_cast<uint32_t>(wc));
    if (n == 0) throw EConversion();
    length += n;
  }
  std::string out(length, '\0');
  size_t n = 0;
  for (wchar_t wc : text) {
    const auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (c >> 6));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xE0 | (c >> 12));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The character whose UTF-8 form starts at Bytes (Left of them readable)
// into C, and the number of bytes it takes; 0 when the bytes there are not
// UTF-8 of the model: a stray continuation byte, a lead byte of an overlong
// form or of a value above U+FFFF, a missing or wrong continuation byte, an
// overlong three-byte form or an encoded surrogate.
size_t DecodeUtf8Char(const unsigned char* Bytes, size_t Left, uint32_t& C) {
  const unsigned b = Bytes[0];
  if (b < 0x80) {
    C = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    if (Left < 2 || (Bytes[1] & 0xC0) != 0x80) return 0;
    C = ((b & 0x1Fu) << 6) | (Bytes[1] & 0x3Fu);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    if (Left < 3 || (Bytes[1] & 0xC0) != 0x80 || (Bytes[2] & 0xC0) != 0x80) return 0;
    C = ((b & 0x0Fu) << 12) | ((Bytes[1] & 0x3Fu) << 6) | (Bytes[2] & 0x3Fu);
    if (C < 0x800 || (C >= 0xD800 && C <= 0xDFFF)) return 0;  // overlong, surrogate
    return 3;
  }
  return 0;
}

std::wstring DecodeUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::wstring out(text.size(), L'\0');  // a character takes at least one byte
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const size_t length = DecodeUtf8Char(p + i, text.size() - i, c);
    if (length == 0) throw EConversion();
    out[n++] = static_cast<wchar_t>(c);
    i += length;
  }
  out.resize(n);
  return out;
}

// Decodes UTF-8 as DecodeUtf8 does and writes each character's byte in the
// code page over the text, which never grows: a character takes one byte
// there and at least one in UTF-8. False when the bytes are not UTF-8 of
// the model or a character has no byte in the code page.
bool DecodeUtf8ToAnsiInPlace(std::string& text) {
  auto* p = reinterpret_cast<unsigned char*>(text.data());
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    unsigned char byte = 0;
    const size_t length = DecodeUtf8Char(p + i, text.size() - i, c);
    if (length == 0 || !platform::WideCharToAnsi(static_cast<wchar_t>(c), byte)) return false;
    p[n++] = byte;  // behind the bytes still to be read
    i += length;
  }
  text.resize(n);
  return true;
}

}  // namespace

std::string WideToUtf8(std::wstring_view Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 706);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return EncodeUtf8(Text);
  } catch (...) {
    return std::string();
  }
}

std::wstring Utf8ToWide(std::string_view Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 690);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return DecodeUtf8(Text);
  } catch (...) {
    return std::wstring();
  }
}

bool Utf8ToAnsi(std::string& Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 690);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return DecodeUtf8ToAnsiInPlace(Text);
  } catch (...) {
    return false;
  }
}
