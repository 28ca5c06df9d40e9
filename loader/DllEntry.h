#pragma once
// The loader library's entry function: creates the parameter-state store when
// the library is attached to the process and destroys it when detached.
#include "platform/Module.h"

constexpr int DLL_PROCESS_DETACH = 0;
constexpr int DLL_PROCESS_ATTACH = 1;
constexpr int DLL_THREAD_ATTACH = 2;
constexpr int DLL_THREAD_DETACH = 3;

// Process attach: 1, or -1 when the store could not be created; every other
// reason: 1. A process detach with a non-null Reserved (the process is
// ending, as Windows tells it) leaves everything to the process's end.
int DllEntryPoint(platform::HMODULE Instance, int Reason, void* Reserved);
