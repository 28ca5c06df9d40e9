#pragma once
// Frames of the motor's native protocol written out byte by byte, for the
// harness's own tests (which talk to a simulated motor without the project's
// libraries): a register read and a register write at address 1, and the
// motor's answers.
#include <cstdint>
#include <vector>

namespace wuxwin::frames {

// Read register 7: P P P, address 1 and its complement, register and its
// complement, the end AA AA.
inline const std::vector<uint8_t> ReadRegister7 = {0x50, 0x50, 0x50, 0x01, 0xFE, 0x07, 0xF8, 0xAA, 0xAA};
// The reply when register 7 holds 0x12345678: R R R 00 FF, the register, 4
// data bytes (each with its complement) least significant first, AA AA.
inline const std::vector<uint8_t> ReplyRegister7Is0x12345678 = {0x52, 0x52, 0x52, 0x00, 0xFF, 0x07, 0xF8,
                                                                0x04, 0xFB, 0x78, 0x87, 0x56, 0xA9, 0x34,
                                                                0xCB, 0x12, 0xED, 0xAA, 0xAA};
// Write 258 into register 5, 4 value bytes.
inline const std::vector<uint8_t> Write258ToRegister5 = {0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x04, 0xFB, 0x02,
                                                         0xFD, 0x01, 0xFE, 0x00, 0xFF, 0x00, 0xFF, 0xAA, 0xAA};
inline const std::vector<uint8_t> Acknowledged = {0x11, 0x11, 0x11};

}  // namespace wuxwin::frames
