#pragma once
// For the SerialPort implementations: the faults that InjectSerialFault
// (SerialPort.h) made pending, the same on every system.
#include "platform/SerialPort.h"

namespace platform {

// Takes one pending injected failure of this operation, if any.
bool TakeSerialFault(SerialFault fault);

}  // namespace platform
