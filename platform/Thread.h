#pragma once
// A thread object in the manner of the VCL's TThread: a derived class
// overrides Execute, which polls Terminated(). Because a C++ base class cannot
// safely start a thread that calls a derived virtual, the thread starts when
// the most derived constructor calls Start(), and the most derived destructor
// must call TerminateAndWait() before its members go away.
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

// A thread's identifier as the system gives it, the one PostThreadMessageW
// and a PROFIBUS driver take: a 32-bit DWORD on Windows, pthread_t on Linux.
#if defined(_WIN32)
using TThreadId = uint32_t;
#else
using TThreadId = uint64_t;
#endif

class TThread {
 public:
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Starts Execute on a new thread; a second call does nothing.
  void Start();
  // Sets the Terminated flag; Execute leaves its loop at its next test.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Terminate, then wait until the thread has ended, if it runs (no-op from
  // the thread itself).
  void TerminateAndWait();
  // For a library's unload in its entry point, after Terminate and the time
  // the library gives its thread to finish: lets the thread go, so that
  // nothing is left to wait for and the object may be destroyed. Where the
  // unload holds no lock that an ending thread needs (Linux), this is
  // TerminateAndWait. On Windows the unload holds the loader lock, which an
  // ending thread takes on its way out: the wait ends once the thread has run
  // its last code of this library (Execute has returned; the thread then ends
  // with ExitThread and never returns into the library), not when the thread
  // has ended. A thread that has not begun to run cannot begin while the
  // lock is held, and it would begin in code that is about to be unmapped:
  // it is ended unstarted.
  void LetGoAtUnload();
  // Identifier of the running thread, 0 before Start.
  TThreadId ThreadId() const { return threadId_.load(); }

 protected:
  virtual void Execute() = 0;

 private:
  struct TNative;  // the system's thread
  std::unique_ptr<TNative> native_;
  std::atomic<bool> terminated_{false};
  std::atomic<TThreadId> threadId_{0};
};

// Identifier of the calling thread, comparable with TThread::ThreadId().
TThreadId GetCurrentThreadId();

}  // namespace platform
