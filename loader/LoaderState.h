#pragma once
// Process-wide state of the loader library that the connect operations leave
// for the transfer engine. The exports that use it take their turns
// (TransferLock.h).
#include <cstdint>
#include <optional>

#include "platform/Module.h"

// Address of the motor register calls: 255 at load; Configure sets 255,
// ConfigureAddr its argument, and the transfer engine the address it wrote
// into the motor's address register.
extern int32_t MotorAddress;
// The module handed to the last SetComDLL with a non-null handle.
extern platform::HMODULE ComLibraryHandle;
// The last connect's link poll succeeded.
extern bool Connected;
// The last successful connect was ConnectEthernet.
extern bool EthernetMode;
// Module IP settings (in module byte order) that the transfer engine holds
// back over UDP until a flash step writes them; none is held at load, and
// each keeps the value of the latest transfer that held it.
extern std::optional<int32_t> HeldIpAddress;
extern std::optional<int32_t> HeldIpMask;
extern std::optional<int32_t> HeldIpGateway;

constexpr int32_t DefaultMotorAddress = 255;
