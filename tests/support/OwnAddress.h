#pragma once
// Addresses of a test's own on 127.0.0.0/8. ctest runs every test in a
// process of its own, many at once, and two runs may share the machine (two
// builds, or a developer beside CI). So each test claims a whole network
// 127.<n>.0.0/16 that no other process holds, with <n> from 32 to 254: the
// claim is an abstract local socket named after the network, bound while the
// test runs and gone with its process, however that ends. Everything a test
// binds on UDP (simulated devices, peers, its own end) lies in its network;
// only 127.0.0.1 with a port of the kernel's choice and the broadcast
// address 127.255.255.255 are shared. A broadcast scan hears devices of other
// tests too: a test counts only the answers from its own network.
#include <string>

namespace wuxtest {

// <n> of the running test's own network 127.<n>, for tests that give an
// address as a number. Outside a test the process has a network of its own;
// each test of a program run as a whole gets a new one.
int OwnNetNumber();

// "127.<n>.<rest>" in the running test's own network, e.g. OwnAddress("5.1").
std::string OwnAddress(const std::string& rest);

// An address in the running test's own network for the devices of one
// group: "127.<n>.<firstBlock>.<k>", where k numbers the distinct nets
// asked for with that firstBlock from 1. The same arguments give the same
// address throughout a test, e.g. OwnUdpAddress("127.5", 10) gives
// 127.<n>.10.1; a second device takes another firstBlock.
std::string OwnUdpAddress(const std::string& net, int firstBlock);

}  // namespace wuxtest
