/*
 * Defines the loader's process-wide globals at their load-time values: default address, nothing
 * connected or held.
 */
#include "loader/LoaderState.h"

int32_t MotorAddress = DefaultMotorAddress;
platform::HMODULE ComLibraryHandle = nullptr;
bool Connected = false;
bool EthernetMode = false;
std::optional<int32_t> HeldIpAddress;
std::optional<int32_t> HeldIpMask;
std::optional<int32_t> HeldIpGateway;
