#include "loader/Utilities.h"

#include <cstdint>
#include <stdexcept>

#include "loader/Assert.h"
#include "loader/SharedMutex.h"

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

std::string EncodeUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    const auto c = static_cast<uint32_t>(wc);
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) throw EConversion();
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
  return out;
}

uint32_t Continuation(const std::string& text, size_t i) {
  if (i >= text.size()) throw EConversion();  // incomplete sequence
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80 || b > 0xBF) throw EConversion();
  return b & 0x3Fu;
}

std::wstring DecodeUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0;
    if (b < 0x80) {
      c = b;
      i += 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = ((b & 0x1Fu) << 6) | Continuation(text, i + 1);
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = ((b & 0x0Fu) << 12) | (Continuation(text, i + 1) << 6) | Continuation(text, i + 2);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) throw EConversion();
      i += 3;
    } else {
      throw EConversion();  // stray continuation byte, overlong lead, or above U+FFFF
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

}  // namespace

std::string WideToUtf8(const std::wstring& Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 706);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return EncodeUtf8(Text);
  } catch (...) {
    return std::string();
  }
}

std::wstring Utf8ToWide(const std::string& Text) {
  std::shared_ptr<std::mutex> m = ConversionMutex();
  LOADER_ASSERT(utilitiesnb_mutex != nullptr && "m == nullptr", "utilities", 690);
  try {
    std::lock_guard<std::mutex> lock(*m);
    return DecodeUtf8(Text);
  } catch (...) {
    return std::wstring();
  }
}
