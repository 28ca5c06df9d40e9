#include "platform/Thread.h"

#include <windows.h>

#include <system_error>

namespace platform {

struct TThread::TNative {
  TThread* Owner = nullptr;
  HANDLE Handle = nullptr;
  std::atomic<bool> Started{false};
  std::atomic<bool> Done{false};

  // The thread's body. Its last act is to set Done and end the thread with
  // ExitThread: it never returns into this library's code, which an unload
  // that has seen Done may unmap at once.
  static DWORD WINAPI Main(void* argument) {
    auto* native = static_cast<TNative*>(argument);
    native->Started.store(true);
    native->Owner->threadId_.store(::GetCurrentThreadId());
    native->Owner->Execute();
    native->Done.store(true);
    ::ExitThread(0);
  }
};

TThreadId GetCurrentThreadId() { return ::GetCurrentThreadId(); }

TThread::TThread() = default;

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() {
  if (native_) return;
  auto native = std::make_unique<TNative>();
  native->Owner = this;
  DWORD id = 0;
  native->Handle = ::CreateThread(nullptr, 0, &TNative::Main, native.get(), 0, &id);
  if (native->Handle == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateThread");
  }
  threadId_.store(id);
  native_ = std::move(native);
}

void TThread::TerminateAndWait() {
  Terminate();
  if (!native_) return;
  if (::GetCurrentThreadId() == threadId_.load()) {
    // From the thread itself: it goes on and still sets Done in its record,
    // which is therefore left to it.
    ::CloseHandle(native_->Handle);
    (void)native_.release();
    return;
  }
  ::WaitForSingleObject(native_->Handle, INFINITE);
  ::CloseHandle(native_->Handle);
  native_.reset();
}

void TThread::LetGoAtUnload() {
  Terminate();
  if (!native_) return;
  TNative& native = *native_;
  if (!native.Started.load()) {
    // Still in the system's thread start, which waits for the loader lock
    // that this unload holds; it would go on into code that is gone by then.
    // It holds nothing of ours: end it there and let the end take effect.
    constexpr DWORD TerminationWaitMs = 1000;
    ::TerminateThread(native.Handle, 0);
    ::WaitForSingleObject(native.Handle, TerminationWaitMs);
  } else {
    // Execute returns within a turn once Terminated is set; the thread then
    // ends inside ExitThread, which waits for the loader lock: only Done is
    // waited for.
    while (!native.Done.load()) ::Sleep(1);
  }
  ::CloseHandle(native.Handle);
  native_.reset();
}

}  // namespace platform
