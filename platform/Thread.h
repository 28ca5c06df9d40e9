#pragma once
// A thread object in the manner of the VCL's TThread: a derived class
// overrides Execute, which polls Terminated(). Because a C++ base class cannot
// safely start a thread that calls a derived virtual, the thread starts when
// the most derived constructor calls Start(), and the most derived destructor
// must call TerminateAndWait() before its members go away.
#include <atomic>
#include <cstdint>
#include <thread>

namespace platform {

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Starts Execute on a new thread; a second call does nothing.
  void Start();
  // Sets the Terminated flag; Execute leaves its loop at its next test.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Terminate, then join the thread if it runs (no-op from the thread itself).
  void TerminateAndWait();
  // Identifier of the running thread, 0 before Start.
  uint64_t ThreadId() const { return threadId_.load(); }

 protected:
  virtual void Execute() = 0;

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<uint64_t> threadId_{0};
};

// Identifier of the calling thread, comparable with TThread::ThreadId().
uint64_t GetCurrentThreadId();

}  // namespace platform
