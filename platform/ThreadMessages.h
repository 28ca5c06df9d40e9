#pragma once
// Thread message queues: RegisterWindowMessageW, PostThreadMessageW,
// PeekMessageW and DispatchMessageW, for thread messages (no windows). On
// Windows these are the system's own calls (user32), and a thread's queue is
// the system's.
//
// On Linux several shared libraries of one process link this code
// statically and keep their symbols hidden, so no library can find
// another's memory. The queues therefore live in the kernel, not in any
// library: a thread's queue is a datagram socket in the abstract Unix
// namespace, named after the process id and the thread id
// ("wux-thread-messages/<pid>/<thread id>"). A poster in any library of the
// process (the PROFIBUS driver, say) reaches it by name, and message ids are
// computed from the registered name, so every library agrees on them without
// shared storage.
//
// Lifetime, as with Windows: a thread has a queue once it has called
// RegisterWindowMessageW or PeekMessageW (on Windows the thread's first call
// into the window manager creates it); posting to a thread without a queue
// fails. A thread that made a queue removes it with ReleaseThreadMessageQueue
// before it ends (Windows does that when the thread ends).
#include <cstdint>
#include <string>

#include "platform/Thread.h"

namespace platform {

// One thread message. hwnd is always null: thread messages have no window.
struct MSG {
  void* hwnd = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // GetTickCount() when the message was posted.
  uint32_t time = 0;
};

constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;

// First and last id RegisterWindowMessageW gives.
constexpr uint32_t FirstRegisteredMessage = 0xC000;
constexpr uint32_t LastRegisteredMessage = 0xFFFF;

// Id for a message name, the same for the same name (ASCII letters compared
// without case) in every library of the process; 0 for an empty name (and on
// Windows when the system refuses it). Ids lie in 0xC000-0xFFFF; on Linux
// they are derived from the name, so two names may, rarely, share an id.
// Gives the calling thread its queue.
uint32_t RegisterWindowMessageW(const std::wstring& name);

// Queues a message for the thread with that id (platform::GetCurrentThreadId
// of that thread), never blocking. False when the thread has no queue or its
// queue is full.
bool PostThreadMessageW(TThreadId threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Takes (PM_REMOVE) or looks at (PM_NOREMOVE) the oldest message of the
// calling thread's queue, without waiting. False when the queue is empty.
// Gives the calling thread its queue when it has none yet.
bool PeekMessageW(MSG& msg, uint32_t removeMsg);

// Hands the message to its window's procedure. Thread messages have none:
// nothing happens, and the result is 0.
intptr_t DispatchMessageW(const MSG& msg);

// Removes the calling thread's queue and the messages still in it; a later
// call of RegisterWindowMessageW or PeekMessageW makes a new one. On Windows
// the system removes it when the thread ends, and this does nothing.
void ReleaseThreadMessageQueue();

}  // namespace platform
