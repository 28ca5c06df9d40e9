// Small operations of the transfer engine: motor-type classification, the
// register list's add-if-absent, byte swapping of module values, decimal
// conversion and the place of the debug dump.
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "loader/TransferEngine.h"
#include "platform/Module.h"

bool ClassifyMotorType(int MotorType, bool& HasLinkRegisters) {
  HasLinkRegisters = true;
  const auto in = [MotorType](int low, int high) { return MotorType >= low && MotorType <= high; };
  if (in(1, 4)) {
    HasLinkRegisters = false;
    return true;
  }
  if (in(12, 18) || MotorType == 22 || MotorType == 24 || MotorType == 25 || in(32, 35) ||
      in(42, 49) || in(56, 59)) {
    HasLinkRegisters = false;
    return false;
  }
  if (in(64, 70) || in(200, 204)) return true;
  return false;
}

int AddPairIfAbsent(TValueList& List, int Register, int Value) {
  const std::string name = std::to_string(Register);
  if (List.IndexOfName(name) != -1) return 1;
  List.AddPair(name, std::to_string(Value));
  return 2;
}

int32_t SwapBytes32(int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  return static_cast<int32_t>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

int32_t StrToInt(const std::string& Text) {
  const char* begin = Text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  if (Text.empty() || end == begin || *end != '\0' || errno == ERANGE || v < INT32_MIN ||
      v > INT32_MAX) {
    throw std::invalid_argument("'" + Text + "' is not a valid integer value");
  }
  return static_cast<int32_t>(v);
}

namespace {
// Constant data: a transfer that runs while the process exits writes its
// dump after the library's static objects are gone.
constexpr wchar_t DumpName[] = L"tx_buffer.txt";
}  // namespace

std::wstring DebugDumpPath(const std::wstring& FileName) {
  size_t last = std::wstring::npos;
  for (size_t i = FileName.size(); i > 0; --i) {
    if (platform::IsPathDelimiter(FileName[i - 1])) {
      last = i - 1;
      break;
    }
  }
  // A bare file name lies in the current folder.
  if (last == std::wstring::npos) return DumpName;
  std::wstring folder = FileName.substr(0, last);
  // The separator stays when it is the root or follows another one.
  if (last == 0 || platform::IsPathDelimiter(FileName[last - 1])) folder = FileName.substr(0, last + 1);
  return folder + L"\\" + DumpName;
}
