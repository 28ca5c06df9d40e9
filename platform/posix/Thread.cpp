#include "platform/Thread.h"

#include <pthread.h>

namespace platform {

uint64_t GetCurrentThreadId() { return static_cast<uint64_t>(pthread_self()); }

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    threadId_.store(GetCurrentThreadId());
    Execute();
  });
}

void TThread::TerminateAndWait() {
  Terminate();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace platform
