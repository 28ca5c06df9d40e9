#pragma once
// What the SerialPort implementations share: the faults that
// InjectSerialFault (SerialPort.h) made pending, the same on every system,
// and the reason part of DescribePortProblem, each system's own.
#include <string>

#include "platform/SerialPort.h"

namespace platform {

// Takes one pending injected failure of this operation, if any.
bool TakeSerialFault(SerialFault fault);

// Why COM port n gave no connection, found by opening it step by step as
// SerialPort::Open does ("held by another program", "no such device", ...).
std::string PortProblem(int portNumber);

}  // namespace platform
