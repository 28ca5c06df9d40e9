#pragma once
// The application's message processing (TApplication.ProcessMessages) that
// the loader runs while it waits for a device. Nothing on this platform has
// windows, so processing messages only runs the hook that a host program (or
// a test) installed; without one it does nothing.
namespace platform {

using TMessageHook = void (*)();

class TApplication {
 public:
  // Runs the installed hook, if any.
  static void ProcessMessages();
  // Installs a hook (null removes it); returns the one installed before.
  static TMessageHook SetMessageHook(TMessageHook hook);
};

}  // namespace platform
