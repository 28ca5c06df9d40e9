/*
 * Makes a unique folder under /tmp and removes it with its contents at the end; ComDir also points
 * the environment at it.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace wuxtest {

TempDir::TempDir(const std::string& prefix) {
  const std::string pattern = "/tmp/" + prefix + "XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-ended copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ComDir::ComDir(const std::string& prefix) : TempDir(prefix) {
  setenv("WUX_COM_DIR", Path().c_str(), 1);
  setenv("WUX_BROADCAST_ADDR", "127.255.255.255", 1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace wuxtest
