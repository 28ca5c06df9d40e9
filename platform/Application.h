#pragma once
// The application's message processing (TApplication.ProcessMessages) that
// the loader runs while it waits for a device. On Windows it dispatches the
// calling thread's pending window messages, so that a program with windows
// stays responsive meanwhile; on Linux nothing has windows. Either way it
// then runs the hook that a host program (or a test) installed, if any.
namespace platform {

using TMessageHook = void (*)();

class TApplication {
 public:
  // Dispatches the calling thread's pending messages (Windows), then runs
  // the installed hook, if any.
  static void ProcessMessages();
  // Installs a hook (null removes it); returns the one installed before.
  static TMessageHook SetMessageHook(TMessageHook hook);

 private:
  // The system's part: the calling thread's pending window messages.
  static void DispatchPendingMessages();
};

}  // namespace platform
