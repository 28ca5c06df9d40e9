/*
 * Backs SlimLock with an exclusive SRW lock kept in the pointer-sized state_. The static_assert
 * makes sure the two sizes match.
 */
#include "platform/SlimLock.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(SRWLOCK) == sizeof(void*));

namespace {
PSRWLOCK Native(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }
}  // namespace

void SlimLock::lock() noexcept { ::AcquireSRWLockExclusive(Native(state_)); }

void SlimLock::unlock() noexcept { ::ReleaseSRWLockExclusive(Native(state_)); }

bool SlimLock::try_lock() noexcept { return ::TryAcquireSRWLockExclusive(Native(state_)) != FALSE; }

}  // namespace platform
