// The library's dynamic symbol table holds exactly the names of its version
// script: every export is there and nothing else of ours leaks.
#include <cstdio>
#include <fstream>
#include <set>

#include "tests/comlib/ComLib.h"

namespace comlibtest {
namespace {

std::set<std::string> ScriptNames() {
  std::ifstream in(WUX_SOURCE_DIR "/comlib/exports.map");
  std::set<std::string> names;
  std::string line;
  // Entries stand alone on their lines: "    Name;"
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    // Unindented and blank lines are skipped; checking npos first keeps back() off an empty line.
    if (first == 0 || first == std::string::npos || line.back() != ';') continue;
    const std::string name = line.substr(first, line.size() - first - 1);
    // Only names made purely of identifier characters count, so lines holding colons, spaces or
    // wildcards are dropped.
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
        std::string::npos) {
      names.insert(name);
    }
  }
  return names;
}

// Runs nm on the library through popen and keeps the third field of each line, the symbol name; if
// popen fails, the set comes back empty.
std::set<std::string> DefinedDynamicSymbols() {
  std::set<std::string> names;
  const std::string cmd = std::string("nm -D --defined-only ") + wuxtest::ComLibraryPath() + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char addr[64], type[8], name[400];
    // The widths are one less than each buffer, leaving room for the terminator; lines with fewer
    // than three fields are ignored.
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(ExportTable, ExactlyTheScriptedNames) {
  const std::set<std::string> expected = ScriptNames();
  // The fixed count catches a parse that silently drops script entries.
  ASSERT_EQ(expected.size(), 65u);
  const std::set<std::string> defined = DefinedDynamicSymbols();
  // An empty set means nm failed or found no library, not a clean table.
  ASSERT_FALSE(defined.empty()) << "nm gave nothing for " << wuxtest::ComLibraryPath();
  for (const auto& name : expected) EXPECT_TRUE(defined.count(name)) << "missing export " << name;
  for (const auto& name : defined) EXPECT_TRUE(expected.count(name)) << "leaked symbol " << name;
}

}  // namespace
}  // namespace comlibtest
