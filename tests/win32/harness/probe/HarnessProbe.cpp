// harness_probe.dll: a DLL with a __stdcall export named without decoration
// (linked with --kill-at), as the project's DLLs export theirs; the
// harness's LibraryTest.cpp loads it by path.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall HarnessAdd(int a, int b) { return a + b; }

// The size of wchar_t seen from inside a DLL: 2 on Windows.
extern "C" __declspec(dllexport) int __stdcall HarnessWideCharSize() { return static_cast<int>(sizeof(wchar_t)); }
