// The system's thread messages (user32), passed through.
#include "platform/ThreadMessages.h"

// After the header: winuser.h defines PM_REMOVE and PM_NOREMOVE as macros
// (with the same values as the header's constants).
#include <windows.h>

namespace platform {

namespace {

// A thread gets its queue from its first call into the window manager that
// needs one; looking at the queue is the documented way to make it.
void EnsureQueue() {
  ::MSG m;
  ::PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

}  // namespace

uint32_t RegisterWindowMessageW(const std::wstring& name) {
  if (name.empty()) return 0;
  const UINT id = ::RegisterWindowMessageW(name.c_str());
  EnsureQueue();
  return id;
}

bool PostThreadMessageW(TThreadId threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return ::PostThreadMessageW(threadId, message, wParam, lParam) != FALSE;
}

bool PeekMessageW(MSG& msg, uint32_t removeMsg) {
  ::MSG m;
  if (!::PeekMessageW(&m, nullptr, 0, 0, removeMsg)) return false;
  msg.hwnd = m.hwnd;
  msg.message = m.message;
  msg.wParam = m.wParam;
  msg.lParam = m.lParam;
  msg.time = m.time;
  return true;
}

intptr_t DispatchMessageW(const MSG& msg) {
  ::MSG m{};
  m.hwnd = static_cast<HWND>(msg.hwnd);
  m.message = msg.message;
  m.wParam = msg.wParam;
  m.lParam = msg.lParam;
  m.time = msg.time;
  return ::DispatchMessageW(&m);
}

void ReleaseThreadMessageQueue() {}

}  // namespace platform
