#pragma once
// One caller at a time, in the order they came. Every export holds
// CallerLock for its whole body, so that calls from several threads (a
// program and its polling thread, a Python tool) take their turns on the one
// link instead of mixing their frames, byte counts and port openings. Both
// locks are turn locks (platform/TurnLock.h): a caller waits for at most the
// calls already running or waiting when it came, never for further calls of
// a thread that loops. A PROFIBUS call that waits for the worker thread lets
// go of CallerLock for the wait (CallerLockReleased), so that another
// thread's ClosePort or CloseProfiConnection still gets through; those
// waiting calls keep their own turns with ProfiExchangeLock, always taken
// before CallerLock.
#include <mutex>

#include "platform/TurnLock.h"

platform::TurnLock& CallerLock();
platform::TurnLock& ProfiExchangeLock();

// Lets go of CallerLock for its scope: a wait inside an export's body (and
// only there, where the lock is held). Taking it again queues behind the
// callers that came meanwhile.
class CallerLockReleased {
 public:
  CallerLockReleased() { CallerLock().unlock(); }
  ~CallerLockReleased() { CallerLock().lock(); }
  CallerLockReleased(const CallerLockReleased&) = delete;
  CallerLockReleased& operator=(const CallerLockReleased&) = delete;
};

// Both locks in their order, for the library's unload and exit: no export
// runs, nor waits, while the instance goes. A lock that the calling thread
// holds already is not waited for: the process is ending inside that
// thread's call (a signal handler or a called library called exit), which
// never resumes.
class NoCallerRunning {
 public:
  NoCallerRunning() = default;
  NoCallerRunning(const NoCallerRunning&) = delete;
  NoCallerRunning& operator=(const NoCallerRunning&) = delete;

 private:
  platform::TurnUnlessHeldHere exchange_{ProfiExchangeLock()};
  platform::TurnUnlessHeldHere caller_{CallerLock()};
};
