#pragma once
// Millisecond clock and sleep, as the Windows tick count and Sleep behave.
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, 32 bits wide: wraps after ~49.7 days.
uint32_t GetTickCount();

// Blocks the calling thread for at least ms milliseconds.
void Sleep(uint32_t ms);

}  // namespace platform
