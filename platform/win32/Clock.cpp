/*
 * Forwards the tick count and sleep directly to the Windows calls.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace platform {

uint32_t GetTickCount() { return ::GetTickCount(); }

void Sleep(uint32_t ms) { ::Sleep(ms); }

}  // namespace platform
