#include "loader/LoaderState.h"

int32_t MotorAddress = DefaultMotorAddress;
platform::HMODULE ComLibraryHandle = nullptr;
bool Connected = false;
bool EthernetMode = false;
int32_t HeldIpAddress = 0;
int32_t HeldIpMask = 0;
int32_t HeldIpGateway = 0;
