/*
 * Reads the serial seam's log file named by WUX_TEST_DCB_LOG and turns each non-blank line into an
 * entry with its COM number, outcome, retry and put-back flags and NAME=VALUE fields. ReadDcbLog
 * rereads the whole file on every call, so it never keeps state between calls. DcbLogFile stores
 * how many entries existed when it was made, and Records converts only the entries after that mark
 * into signed records. Requested then drops the seam's retries and put-backs, which leaves the
 * calls the library itself made.
 */
#include "tests/win32/support/DcbLogFile.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wuxwin {

namespace {

std::wstring LogPath() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(L"WUX_TEST_DCB_LOG", path, MAX_PATH * 2);
  // n is the length without the terminator on success, 0 when the variable is unset, and the
  // needed size when the buffer is too small; both failure cases give an empty path, which callers
  // read as "no log".
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(path, n) : std::wstring();
}

// "SetCommState COM<n> [retried once with ... (test seam) | putting back the
// settings before the refusal] NAME=VALUE ...: accepted" or "...: refused,
// error <code>".
DcbLogEntry Parse(const std::string& line) {
  const auto bad = [&line]() { return std::runtime_error("unreadable line of the DCB log: " + line); };
  // The last ": " splits off the outcome: "SetCommState COM3 BaudRate=9600: refused, error 87"
  // gives "refused, error 87", and Error becomes 87 from the text after the 15 characters of
  // "refused, error ".
  const size_t colon = line.rfind(": ");
  // rfind with position 0 is a prefix test; a line that starts any other way, or has no ": ", is
  // rejected.
  if (line.rfind("SetCommState COM", 0) != 0 || colon == std::string::npos) throw bad();
  DcbLogEntry entry;
  entry.Line = line;
  const std::string outcome = line.substr(colon + 2);
  if (outcome == "accepted") {
    entry.Accepted = true;
  } else if (outcome.rfind("refused, error ", 0) == 0) {
    entry.Error = std::stoul(outcome.substr(15));
  } else {
    throw bad();
  }
  // Both flags come from the note's words anywhere in the line, not from a fixed position.
  entry.Retry = line.find("retried once with") != std::string::npos;
  entry.PutBack = line.find("putting back") != std::string::npos;
  std::istringstream words(line.substr(0, colon));
  std::string word;
  // The first read is discarded and the second keeps "COM<n>", so substr(3) below turns "COM3"
  // into 3.
  words >> word >> word;  // "SetCommState", "COM<n>"
  entry.Com = std::stoi(word.substr(3));
  while (words >> word) {
    const size_t eq = word.find('=');
    // The words of the retry's note hold no field, or a field the note
    // names ("fRtsControl=0" beside "(RTS_CONTROL_DISABLE)"): the fields
    // of the record come after the note and win.
    if (eq == std::string::npos || eq == 0) continue;
    // A value stoul cannot read makes ReadDcbLog throw std::invalid_argument.
    entry.Fields[word.substr(0, eq)] = std::stoul(word.substr(eq + 1));
  }
  return entry;
}

}  // namespace

unsigned long DcbLogEntry::Field(const std::string& name) const {
  const auto it = Fields.find(name);
  if (it == Fields.end()) throw std::out_of_range("no field " + name + " in the DCB log entry");
  return it->second;
}

std::vector<DcbLogEntry> ReadDcbLog() {
  std::vector<DcbLogEntry> entries;
  const std::wstring path = LogPath();
  if (path.empty()) return entries;
  // A file that does not exist yet leaves the stream failed, so the loop reads nothing and the
  // result is empty.
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    // The file is read in binary, so a CRLF line ending leaves a '\r' that is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) entries.push_back(Parse(line));
  }
  return entries;
}

long long DcbRecord::Field(const std::string& name) const {
  const auto it = Fields.find(name);
  // Unlike DcbLogEntry::Field, a missing field gives -1 here instead of throwing.
  return it == Fields.end() ? -1 : it->second;
}

// mark_ counts the entries already present, so later calls see only what was logged after
// construction.
DcbLogFile::DcbLogFile() : mark_(ReadDcbLog().size()) {}

bool DcbLogFile::Available() const { return !LogPath().empty(); }

std::vector<DcbRecord> DcbLogFile::Records() const {
  std::vector<DcbRecord> out;
  const std::vector<DcbLogEntry> entries = ReadDcbLog();
  // If the file now holds no more than mark_ entries, the loop does not run and the result is
  // empty.
  for (size_t i = mark_; i < entries.size(); ++i) {
    const DcbLogEntry& e = entries[i];
    DcbRecord r;
    r.Com = e.Com;
    r.Retry = e.Retry;
    r.PutBack = e.PutBack;
    r.Accepted = e.Accepted;
    // The outcome text is rebuilt from Error in the same form the log writes it.
    r.Outcome = e.Accepted ? "accepted" : "refused, error " + std::to_string(e.Error);
    for (const auto& [name, value] : e.Fields) r.Fields[name] = static_cast<long long>(value);
    r.Line = e.Line;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<DcbRecord> DcbLogFile::Requested() const {
  std::vector<DcbRecord> out;
  for (DcbRecord& r : Records()) {
    // A record that is both a retry and a put-back is dropped as well; only the library's own
    // requests remain.
    if (!r.Retry && !r.PutBack) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace wuxwin
