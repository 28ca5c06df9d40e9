#include "platform/Application.h"

namespace platform {

// Nothing has windows here.
void TApplication::DispatchPendingMessages() {}

}  // namespace platform
