/*
 * Writes test files byte for byte, widens ASCII text by copying each char into a wchar_t, and
 * returns the header code that readHeader reports for a file.
 */
#include "tests/loader/TestSupport.h"

#include <fstream>
#include <stdexcept>

#include "loader/HeaderReader.h"

namespace loader_test {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Checked after the write, so a file that cannot be opened and a write that fails both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

int HeaderCode(const std::wstring& path) {
  platform::TStringList lines;
  return readHeader(path, lines).HeaderCode;
}

}  // namespace loader_test
