// The export table of Wux_Com_control.dll as a Windows caller meets it: all
// 65 functions by their plain names and nothing else, no __stdcall
// decoration, each function clearing its own arguments off the stack
// (__stdcall for real), and the version text.
#include <algorithm>
#include <cstring>
#include <set>

#include "tests/win32/comlib/ComDll.h"

// int WuxArgumentBytesPopped(const void* function, int count, const int* arguments, int* result):
// pushes the arguments as a caller does (last first), calls the function,
// stores its result and returns how many bytes of the arguments the function
// took off the stack on return: 4 x count for __stdcall, 0 for __cdecl.
// Written in assembly, so that no compiler adjusts the stack around the call.
extern "C" int WuxArgumentBytesPopped(const void* function, int count, const int* arguments, int* result);
asm(R"(
    .text
    .globl _WuxArgumentBytesPopped
_WuxArgumentBytesPopped:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %edi
    call *8(%ebp)
    movl 20(%ebp), %edx
    movl %eax, (%edx)
    movl %esp, %eax
    subl %edi, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace comlibwin {
namespace {

// The names in the DLL's export directory, and the DLL's own name there.
std::vector<std::string> ExportDirectory(HMODULE module, std::string& dllName) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (entry.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  dllName = reinterpret_cast<const char*>(base + exports->Name);
  const auto* nameTable = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + nameTable[i]));
  }
  return names;
}

TEST(ExportTable, ExactlyTheSixtyFiveNamesUndecorated) {
  ComDll dll;  // binds every name of the header with GetProcAddress
  const std::vector<std::string>& expected = ExportNames();
  ASSERT_EQ(expected.size(), 65u);
  ASSERT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), 65u);
  for (const std::string& name : expected) {
    EXPECT_NE(GetProcAddress(dll.Handle(), name.c_str()), nullptr) << name;
  }
  std::string dllName;
  std::vector<std::string> table = ExportDirectory(dll.Handle(), dllName);
  EXPECT_EQ(dllName, "Wux_Com_control.dll");
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table, sorted) << "the export directory holds exactly the header's functions";
}

TEST(ExportTable, DecoratedNamesAreNotExported) {
  ComDll dll;
  // NAME@N is how the compiler names a __stdcall function of N argument bytes.
  for (const char* decorated : {"ReadRegister16@8", "_ReadRegister16@8", "GetDLLVersion@8", "Configure@16",
                                "PortConfigureExtended@20", "cmd_reset@0", "_cmd_reset@0", "scan_network@4"}) {
    EXPECT_EQ(GetProcAddress(dll.Handle(), decorated), nullptr) << decorated;
  }
}

struct PopCase {
  const char* name;
  std::vector<int> arguments;  // harmless ones: no link is set up, pointers are null
  int result;
};

// A caller that declares the exports __stdcall, as the header does, leaves
// the clearing of the arguments to the function. A __cdecl function would
// leave them, and every call would move the caller's stack. The results show
// that the arguments arrived where the function reads them.
TEST(ExportTable, EveryFunctionClearsItsArgumentsOffTheStack) {
  ComDll dll;
  const PopCase cases[] = {
      {"SetAddress", {7}, 7},
      {"SetMotorTypeSelection", {1}, 2},
      {"setCacheStatus", {3}, 1},
      {"ReadRegister16", {0, 0}, 0},
      {"WriteRegister", {0, 0, 0}, 0},
      {"GetRegister", {0, 0, 0}, 0},
      {"Configure", {0, 1, 1, 5}, 0},
      {"PortConfigureExtended", {0, 19200, 0, 0, 8}, 0},
      {"cmd_reset", {}, 1},
      {"ClosePort", {}, 0},
  };
  for (const PopCase& c : cases) {
    const FARPROC function = GetProcAddress(dll.Handle(), c.name);
    ASSERT_NE(function, nullptr) << c.name;
    int result = -12345;
    const int popped = WuxArgumentBytesPopped(reinterpret_cast<const void*>(function),
                                              static_cast<int>(c.arguments.size()), c.arguments.data(), &result);
    EXPECT_EQ(popped, static_cast<int>(4 * c.arguments.size())) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(ExportTable, VersionTextIsNineCharactersAndItsNul) {
  ComDll dll;
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  int length = 0;
  EXPECT_EQ(dll.GetDLLVersion(buffer, &length), 1);
  EXPECT_STREQ(buffer, "V1.05.049");
  EXPECT_EQ(length, 9);
  EXPECT_EQ(buffer[10], 'x') << "10 bytes written";
  EXPECT_EQ(dll.GetDLLVersion(nullptr, &length), 0);
  EXPECT_EQ(dll.GetDLLVersion(buffer, nullptr), 0);
}

}  // namespace
}  // namespace comlibwin
