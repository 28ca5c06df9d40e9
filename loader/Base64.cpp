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

constexpr int IndexOf(uint32_t ch) { return ch < 128 ? AlphabetIndex[ch] : -1; }

// For each of the four places in a group, the index of every character below
// 256 shifted to its place among the group's 24 bits; NotInAlphabet for a
// character outside the alphabet. A group is then four lookups and three ORs.
constexpr uint32_t NotInAlphabet = 0x80000000u;
constexpr std::array<std::array<uint32_t, 256>, 4> MakeGroupTables() {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (unsigned place = 0; place < 4; ++place) {
    for (unsigned ch = 0; ch < 256; ++ch) {
      const int index = IndexOf(ch);
      tables[place][ch] = index < 0 ? NotInAlphabet : static_cast<uint32_t>(index) << (18 - 6 * place);
    }
  }
  return tables;
}
constexpr std::array<std::array<uint32_t, 256>, 4> GroupTables = MakeGroupTables();

// A character as an index into the group tables: characters from 256 on
// (and negative ones) become 0, which is not in the alphabet.
template <class TChar>
uint32_t TableIndex(TChar ch) {
  if constexpr (sizeof(TChar) == 1) {
    return static_cast<unsigned char>(ch);
  } else {
    const auto c = static_cast<uint32_t>(ch);
    return c < 256 ? c : 0;
  }
}

// Walks the characters until the stop and puts the decoded bytes in out.
template <class Out, class TChar>
void Decode(const TChar* text, size_t length, Out& out) {
  using Byte = typename Out::value_type;
  out.resize(length / 4 * 3 + 2);
  Byte* o = out.data();
  size_t i = 0;
  // Whole groups of four alphabet characters.
  for (; i + 4 <= length; i += 4) {
    const uint32_t v = GroupTables[0][TableIndex(text[i])] | GroupTables[1][TableIndex(text[i + 1])] |
                       GroupTables[2][TableIndex(text[i + 2])] | GroupTables[3][TableIndex(text[i + 3])];
    if (v & NotInAlphabet) break;  // the stop lies in this group
    o[0] = static_cast<Byte>(v >> 16);
    o[1] = static_cast<Byte>((v >> 8) & 0xFF);
    o[2] = static_cast<Byte>(v & 0xFF);
    o += 3;
  }
  // The last, partial group: fewer than four characters are left, or the
  // stop ("=" or any foreign character) lies among the next four.
  uint32_t group[4];
  int k = 0;
  for (; i < length; ++i) {
    const int v = IndexOf(TableIndex(text[i]));
    if (v < 0) break;
    group[k++] = static_cast<uint32_t>(v);
  }
  if (k >= 2) *o++ = static_cast<Byte>((group[0] << 2 | group[1] >> 4) & 0xFF);
  if (k >= 3) *o++ = static_cast<Byte>(((group[1] & 15) << 4 | group[2] >> 2) & 0xFF);
  out.resize(static_cast<size_t>(o - out.data()));
}

}  // namespace

bool IsBase64Char(wchar_t Ch) { return IndexOf(static_cast<uint32_t>(Ch)) >= 0; }

std::string Base64Decode(std::string_view Text) {
  std::string out;
  Decode(Text.data(), Text.size(), out);
  return out;
}

void Base64Decode(std::string_view Text, std::string& Out) { Decode(Text.data(), Text.size(), Out); }

std::vector<uint8_t> Base64DecodeToBytes(std::wstring_view Text, size_t Length) {
  std::vector<uint8_t> out;
  Decode(Text.data(), Length < Text.size() ? Length : Text.size(), out);
  return out;
}

std::vector<uint8_t> Base64DecodeToBytes(std::string_view Text, size_t Length) {
  std::vector<uint8_t> out;
  Decode(Text.data(), Length < Text.size() ? Length : Text.size(), out);
  return out;
}
