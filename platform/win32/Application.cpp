#include "platform/Application.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<TMessageHook> MessageHook{nullptr};
}

void TApplication::ProcessMessages() {
  ::MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to act on: put it back for the program's own message loop.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (TMessageHook hook = MessageHook.load()) hook();
}

TMessageHook TApplication::SetMessageHook(TMessageHook hook) { return MessageHook.exchange(hook); }

}  // namespace platform
