/*
 * Dispatches the thread's pending messages, then runs the host's hook, which is kept in an atomic
 * so another thread may swap it.
 */
#include "platform/Application.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<TMessageHook> MessageHook{nullptr};
}

void TApplication::ProcessMessages() {
  DispatchPendingMessages();
  // The hook is loaded once, so a hook swapped in meanwhile takes effect from the next call.
  if (TMessageHook hook = MessageHook.load()) hook();
}

TMessageHook TApplication::SetMessageHook(TMessageHook hook) { return MessageHook.exchange(hook); }

}  // namespace platform
