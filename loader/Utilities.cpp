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

// Decodes text into out (sized for one character per byte); false when the
// bytes are not UTF-8 of the model.
bool DecodeUtf8Into(std::string_view text, std::wstring& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  wchar_t* o = out.data();
  size_t i = 0;
  while (i < size) {
    const unsigned b = p[i];
    if (b < 0x80) {
      *o++ = static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 >= size || (p[i + 1] & 0xC0) != 0x80) return false;
      *o++ = static_cast<wchar_t>(((b & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu));
      i += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF) {
      if (i + 2 >= size || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      const uint32_t c = ((b & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return false;  // overlong, surrogate
      *o++ = static_cast<wchar_t>(c);
      i += 3;
      continue;
    }
    return false;  // stray continuation byte, overlong lead, or above U+FFFF
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

// Decodes UTF-8 as DecodeUtf8Into does and writes each character's byte in
// the code page over the text, which never grows: a character takes one
// byte there and at least one in UTF-8. False when the bytes are not UTF-8
// of the model or a character has no byte in the code page (surrogates have
// none).
bool DecodeUtf8ToAnsiInPlace(std::string& text) {
  auto* p = reinterpret_cast<unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0, n = 0;
  while (i < size) {
    const unsigned b = p[i];
    if (b < 0x80) {
      p[n++] = static_cast<unsigned char>(b);
      ++i;
      continue;
    }
    uint32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 >= size || (p[i + 1] & 0xC0) != 0x80) return false;
      c = ((b & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (i + 2 >= size || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      c = ((b & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (c < 0x800) return false;  // overlong
      i += 3;
    } else {
      return false;  // stray continuation byte, overlong lead, or above U+FFFF
    }
    unsigned char byte = 0;
    if (!platform::WideCharToAnsi(static_cast<wchar_t>(c), byte)) return false;
    p[n++] = byte;
  }
  text.resize(n);
  return true;
}

std::wstring DecodeUtf8(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  if (!DecodeUtf8Into(text, out)) throw EConversion();
  return out;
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
