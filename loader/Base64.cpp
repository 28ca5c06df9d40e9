#include "loader/Base64.h"

#include <array>
#include <type_traits>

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

// Walks the characters until the stop and returns the decoded bytes.
template <class Out, class Text>
Out Decode(const Text& text, size_t length) {
  Out out(length / 4 * 3 + 2, 0);
  size_t n = 0;
  uint32_t group[4];
  int k = 0;
  for (size_t i = 0; i < length; ++i) {
    using Unsigned = std::make_unsigned_t<std::decay_t<decltype(text[i])>>;
    const int v = IndexOf(static_cast<Unsigned>(text[i]));
    if (v < 0) break;  // "=" and every foreign character end the input
    group[k++] = static_cast<uint32_t>(v);
    if (k == 4) {
      out[n++] = static_cast<typename Out::value_type>((group[0] << 2 | group[1] >> 4) & 0xFF);
      out[n++] = static_cast<typename Out::value_type>(((group[1] & 15) << 4 | group[2] >> 2) & 0xFF);
      out[n++] = static_cast<typename Out::value_type>(((group[2] & 3) << 6 | group[3]) & 0xFF);
      k = 0;
    }
  }
  if (k >= 2) out[n++] = static_cast<typename Out::value_type>((group[0] << 2 | group[1] >> 4) & 0xFF);
  if (k >= 3) out[n++] = static_cast<typename Out::value_type>(((group[1] & 15) << 4 | group[2] >> 2) & 0xFF);
  out.resize(n);
  return out;
}

}  // namespace

bool IsBase64Char(wchar_t Ch) { return IndexOf(static_cast<uint32_t>(Ch)) >= 0; }

std::string Base64Decode(const std::string& Text) { return Decode<std::string>(Text, Text.size()); }

std::vector<uint8_t> Base64DecodeToBytes(const std::wstring& Text, size_t Length) {
  return Decode<std::vector<uint8_t>>(Text, Length < Text.size() ? Length : Text.size());
}
