#pragma once
// Addresses of a test's own on 127.0.0.0/8. Tests run in parallel, each in a
// process of its own; the order in which the program registered them numbers
// them, so that no two tests of a program share an address.
#include <string>

namespace wuxtest {

// The running test's place among all tests of the program, from 0; -1
// outside a test.
int TestIndex();

// "<net>.<firstBlock + i / 250>.<1 + i % 250>" for the running test's index
// i, e.g. OwnUdpAddress("127.5", 10) gives 127.5.10.1 to the first test.
std::string OwnUdpAddress(const std::string& net, int firstBlock);

}  // namespace wuxtest
