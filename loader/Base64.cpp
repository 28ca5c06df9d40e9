#include "loader/Base64.h"

#include <array>

namespace {

// Alphabet index of each ASCII character; -1 for the others.
constexpr std::array<int8_t, 128> MakeIndex() {
  std::array<int8_t, 128> index{};
  for (auto& v : index) v = -1;
  for (int i = 0; i < 64; ++i) index[static_cast<unsigned char>(Base64Alphabet[i])] = static_cast<int8_t>(i);
  return index;
}
constexpr std::array<int8_t, 128> AlphabetIndex = MakeIndex();

int IndexOf(uint32_t ch) { return ch < 128 ? AlphabetIndex[ch] : -1; }

// Walks the characters until the stop and appends the decoded bytes.
template <class Text, class Out>
void Decode(const Text& text, size_t length, Out& out) {
  out.reserve(length / 4 * 3 + 2);
  uint32_t group[4];
  int n = 0;
  for (size_t i = 0; i < length; ++i) {
    const int v = IndexOf(static_cast<uint32_t>(text[i]) & (sizeof(text[i]) == 1 ? 0xFFu : 0xFFFFFFFFu));
    if (v < 0) break;  // "=" and every foreign character end the input
    group[n++] = static_cast<uint32_t>(v);
    if (n == 4) {
      out.push_back(static_cast<typename Out::value_type>((group[0] << 2 | group[1] >> 4) & 0xFF));
      out.push_back(static_cast<typename Out::value_type>(((group[1] & 15) << 4 | group[2] >> 2) & 0xFF));
      out.push_back(static_cast<typename Out::value_type>(((group[2] & 3) << 6 | group[3]) & 0xFF));
      n = 0;
    }
  }
  if (n >= 2) out.push_back(static_cast<typename Out::value_type>((group[0] << 2 | group[1] >> 4) & 0xFF));
  if (n >= 3) out.push_back(static_cast<typename Out::value_type>(((group[1] & 15) << 4 | group[2] >> 2) & 0xFF));
}

}  // namespace

bool IsBase64Char(wchar_t Ch) { return IndexOf(static_cast<uint32_t>(Ch)) >= 0; }

std::string Base64Decode(const std::string& Text) {
  std::string out;
  Decode(Text, Text.size(), out);
  return out;
}

std::vector<uint8_t> Base64DecodeToBytes(const std::wstring& Text, size_t Length) {
  std::vector<uint8_t> out;
  Decode(Text, Length < Text.size() ? Length : Text.size(), out);
  return out;
}
