/*
 * Builds what CreateProcessW needs to start a child program and runs it through PipedProcess.
 * CommandLine quotes each argument with QuoteArgument so the child's parser splits it back as
 * given. EnvironmentBlock merges the requested NAME=value changes into a copy of this process's
 * environment. RunProgram combines both with the working folder and waits within the time limit,
 * and Lines splits the captured output afterwards.
 */
#include "tests/win32/support/ChildProcess.h"

#include <cwctype>
#include <map>
#include <stdexcept>

#include "tests/win32/support/PipedProcess.h"

namespace wuxwin {

namespace {

// Windows compares environment names without case.
struct NoCase {
  // Case-insensitive order makes "Path" and "PATH" one key, so a change replaces the inherited
  // entry instead of adding a second one.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with the entries changed: the block
// CreateProcessW takes (sorted, each entry ended by a 0, one more 0 at the end).
std::wstring EnvironmentBlock(const std::vector<std::wstring>& changes) {
  std::map<std::wstring, std::wstring, NoCase> entries;
  auto add = [&](const std::wstring& entry) {
    // Entries such as "=C:=C:\" start with their "=": the name goes to the second one.
    const auto eq = entry.find(L'=', 1);
    // An entry with no "=" after its first character is dropped; a later add of the same name
    // overwrites, so the requested changes win over inherited values.
    if (eq != std::wstring::npos) entries[entry.substr(0, eq)] = entry.substr(eq + 1);
  };
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) add(p);
  if (current != nullptr) FreeEnvironmentStringsW(current);
  for (const auto& c : changes) add(c);
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& argument) {
  // Example: abc is returned unchanged, while an empty argument becomes a pair of quotes.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      // Before the closing quote every backslash is doubled.
      out.append(backslashes * 2, L'\\');
      break;
    }
    // A quote gets its preceding backslashes doubled plus one more to escape it: a\"b (one
    // backslash before the quote) becomes "a\\\"b".
    if (argument[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      // Backslashes not followed by a quote are copied as they are: C:\my dir becomes "C:\my dir".
      out.append(backslashes, L'\\');
    }
    out.push_back(argument[i]);
  }
  out.push_back(L'"');
  return out;
}

std::wstring CommandLine(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (const auto& a : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += QuoteArgument(a);
  }
  return line;
}

std::vector<std::string> ProgramRun::Lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Output.size()) {
    size_t end = Output.find('\n', start);
    if (end == std::string::npos) end = Output.size();
    std::string line = Output.substr(start, end - start);
    // Example: "a\r\nb" gives "a" and "b"; a trailing newline adds no empty line, because the loop
    // stops once start reaches the size.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

ProgramRun RunProgram(const std::vector<std::wstring>& argv, const ProgramOptions& options) {
  if (argv.empty()) throw std::invalid_argument("RunProgram: no program");
  // No changes means a null environment below, so the child inherits this process's environment as
  // it is.
  std::wstring environment = options.Environment.empty() ? L"" : EnvironmentBlock(options.Environment);
  PipedProcess process(argv, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       environment.empty() ? nullptr : environment.data(),
                       options.Folder.empty() ? nullptr : options.Folder.c_str());
  return process.Wait(static_cast<DWORD>(options.LimitMs));
}

}  // namespace wuxwin
