#include "tests/win32/support/DcbLogFile.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>

namespace wuxwin {

long long DcbRecord::Field(const std::string& name) const {
  const auto it = Fields.find(name);
  return it == Fields.end() ? -1 : it->second;
}

DcbLogFile::DcbLogFile() {
  const DWORD n = GetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", nullptr, 0);
  if (n <= 1) return;
  path_.resize(n);
  path_.resize(GetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", path_.data(), n));
  start_ = ReadAll().size();
}

std::string DcbLogFile::ReadAll() const {
  std::string text;
  const HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

std::vector<DcbRecord> DcbLogFile::Records() const {
  std::vector<DcbRecord> out;
  if (!Available()) return out;
  const std::string all = ReadAll();
  std::istringstream in(all.size() > start_ ? all.substr(start_) : std::string());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "SetCommState COM<n> [retried ... (test seam)] NAME=V ...: OUTCOME"
    if (line.rfind("SetCommState COM", 0) != 0) continue;
    DcbRecord r;
    r.Line = line;
    r.Com = std::atoi(line.c_str() + 16);
    r.Retry = line.find(" retried once ") != std::string::npos;
    const size_t colon = line.rfind(": ");
    if (colon == std::string::npos) continue;
    r.Outcome = line.substr(colon + 2);
    r.Accepted = r.Outcome == "accepted";
    std::istringstream words(line.substr(0, colon));
    for (std::string word; words >> word;) {
      const size_t eq = word.find('=');
      // Only NAME=NUMBER words; "fRtsControl=0" inside the retry's text counts too, with the same value.
      if (eq == std::string::npos || eq == 0 || eq + 1 >= word.size()) continue;
      r.Fields[word.substr(0, eq)] = std::atoll(word.c_str() + eq + 1);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<DcbRecord> DcbLogFile::Requested() const {
  std::vector<DcbRecord> out;
  for (DcbRecord& r : Records()) {
    if (!r.Retry) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace wuxwin
