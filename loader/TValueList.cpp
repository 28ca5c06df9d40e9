/*
 * Stores entries in a vector in append order and keeps an unordered map from each case-folded name
 * to the position of its first entry. AddPair appends and indexes, while SetValues and Values look
 * up through IndexOfName. Sort reorders the vector and then rebuilds the map, since positions
 * change. Clear empties both together so that they stay in step.
 */
#include "loader/TValueList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "platform/Module.h"

std::string TValueList::Key(const std::string& name) {
  std::string key = name;
  // Folding goes byte by byte through std::tolower, with each byte cast to unsigned char so that
  // bytes above 127 remain valid arguments.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

int TValueList::IndexOfName(const std::string& name) const {
  const auto it = Index.find(Key(name));
  return it == Index.end() ? -1 : it->second;
}

std::string TValueList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : Entries[i].Value;
}

void TValueList::SetValues(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (i < 0) {
    AddPair(name, value);
  } else {
    Entries[i].Value = value;
  }
}

void TValueList::AddPair(const std::string& name, const std::string& value) {
  Entries.push_back({name, value});
  // emplace leaves an existing key alone, so a later entry whose name is already present stays out
  // of the index and lookups keep finding the first one.
  Index.emplace(Key(name), Count() - 1);
}

void TValueList::AddStrings(const TValueList& other) {
  // Reserving once avoids repeated reallocation while a large list is merged.
  Entries.reserve(Entries.size() + other.Entries.size());
  for (const Entry& e : other.Entries) AddPair(e.Name, e.Value);
}

void TValueList::Clear() {
  Entries.clear();
  Index.clear();
}

namespace {

// Case-insensitive text order of "name=value"; the separator sorts before
// every character a name holds, so a name precedes its own extensions.
int CompareText(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text is a prefix of the other, the shorter one sorts first: "1" comes before "10".
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

void TValueList::Sort() {
  std::sort(Entries.begin(), Entries.end(), [](const Entry& a, const Entry& b) {
    const int byName = CompareText(a.Name, b.Name);
    if (byName != 0) return byName < 0;
    return CompareText(a.Value, b.Value) < 0;
  });
  // Sorting moves entries, so every stored position is stale; the map is rebuilt, and the first
  // entry of a name in the new order wins.
  RebuildIndex();
}

void TValueList::RebuildIndex() {
  Index.clear();
  for (int i = 0; i < Count(); ++i) Index.emplace(Key(Entries[i].Name), i);
}

void TValueList::SaveToFile(const std::wstring& fileName) const {
  const std::string path = platform::NativePath(fileName);
  std::ofstream out(platform::FileSystemPath(fileName), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create file \"" + path + "\"");
  for (const Entry& e : Entries) out << e.Name << '=' << e.Value << "\r\n";
  // Flushing before the check makes a write failure show up here instead of being lost when the
  // stream closes.
  out.flush();
  if (!out) throw std::runtime_error("Cannot write file \"" + path + "\"");
}
