#include "platform/Thread.h"

#include <pthread.h>

#include <thread>

namespace platform {

struct TThread::TNative {
  std::thread Thread;
};

TThreadId GetCurrentThreadId() { return static_cast<TThreadId>(pthread_self()); }

TThread::TThread() = default;

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() {
  if (native_ && native_->Thread.joinable()) return;
  if (!native_) native_ = std::make_unique<TNative>();
  native_->Thread = std::thread([this] {
    threadId_.store(GetCurrentThreadId());
    Execute();
  });
}

void TThread::TerminateAndWait() {
  Terminate();
  if (!native_ || !native_->Thread.joinable()) return;
  if (native_->Thread.get_id() == std::this_thread::get_id()) {
    native_->Thread.detach();
    return;
  }
  native_->Thread.join();
}

// dlclose runs the library's destructor functions without a lock that the
// ending thread needs: the thread is joined.
void TThread::LetGoAtUnload() { TerminateAndWait(); }

}  // namespace platform
