// win32_exit_probe.dll: how long a process's end takes once main has let go.
// The child program imports it, so it is initialised before every DLL the
// program loads later and, as Windows detaches DLLs in the reverse order,
// detached after them: its detach sees the end of theirs. The program calls
// ExitProbeMark right before it returns from main or calls ExitProcess; the
// detach then writes
//   process end: <ms> ms          (the process was ending: reserved pointer set)
// to standard output, with WriteFile, as nothing else may be left by then.
#include <windows.h>

#include <cstdio>

namespace {

LARGE_INTEGER Mark{};
bool Marked = false;

}  // namespace

extern "C" __declspec(dllexport) void ExitProbeMark() {
  QueryPerformanceCounter(&Mark);
  Marked = true;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_DETACH || !Marked || reserved == nullptr) return TRUE;
  LARGE_INTEGER now{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const long long ms = (now.QuadPart - Mark.QuadPart) * 1000 / frequency.QuadPart;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "process end: %lld ms\n", ms);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
  return TRUE;
}
