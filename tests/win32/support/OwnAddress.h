#pragma once
// Addresses of the test program's own on 127.0.0.0/8: the network
// 127.<n>.0.0/16 that its simulator server claimed for it (the server's
// address is 127.<n>.0.1, WUX_SIMSERVER). No other test run on the machine
// uses that network, Linux tests included; 127.<n>.0.1 is the server's.
#include <string>

namespace wuxwin {

// <n> of the network.
int OwnNetNumber();

// "127.<n>.<rest>", e.g. OwnAddress("1.1").
std::string OwnAddress(const std::string& rest);

}  // namespace wuxwin
