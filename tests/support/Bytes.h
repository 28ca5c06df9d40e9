#pragma once
// Byte and text helpers of the tests: frames written out and read back.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wuxtest {

// "50 50 50 01": each byte as two hex digits, separated by spaces.
std::string Hex(const std::vector<uint8_t>& bytes);
// Bytes from a list of small numbers: Bytes({0x52, 0x52, 0xAA}).
std::vector<uint8_t> Bytes(std::initializer_list<int> list);
// n bytes counting up from first (wrapping at 256).
std::vector<uint8_t> Sequence(size_t n, uint8_t first = 0);
// An ASCII text as the wide string the exports take.
std::wstring Wide(const std::string& text);

}  // namespace wuxtest
