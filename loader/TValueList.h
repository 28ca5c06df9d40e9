#pragma once
// An ordered list of "name=value" text entries, as the transfer engine keeps
// its register values: appended in order, looked up by name (ignoring ASCII
// case, first entry of a name wins), sorted as text, saved one entry a line.
// Name lookups go through an index, so filling and merging stay linear.
#include <string>
#include <unordered_map>
#include <vector>

class TValueList {
 public:
  int Count() const { return static_cast<int>(Entries.size()); }
  const std::string& Names(int index) const { return Entries.at(index).Name; }
  const std::string& ValueFromIndex(int index) const { return Entries.at(index).Value; }

  // Index of the first entry with this name; -1 when there is none.
  int IndexOfName(const std::string& name) const;
  // Value of the first entry with this name; empty when there is none.
  std::string Values(const std::string& name) const;
  // Sets the value of the first entry with this name, appending one when absent.
  void SetValues(const std::string& name, const std::string& value);

  void AddPair(const std::string& name, const std::string& value);
  void AddStrings(const TValueList& other);
  void Clear();
  // Whole entries compared as text without regard to case: a name comes
  // before every longer name that begins with it (1, 10, 100, 11, 2).
  void Sort();
  // One "name=value" line per entry, each ended by CR LF, 8-bit text; an
  // existing file is replaced. Throws std::runtime_error when the file
  // cannot be created or written.
  void SaveToFile(const std::wstring& fileName) const;

 private:
  struct Entry {
    std::string Name;
    std::string Value;
  };
  static std::string Key(const std::string& name);
  void RebuildIndex();

  std::vector<Entry> Entries;
  std::unordered_map<std::string, int> Index;  // folded name -> first entry
};
