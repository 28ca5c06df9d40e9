#pragma once
// Base64 decoding of the setup file's entries (standard alphabet). Decoding
// stops at the end, at the first "=" or at the first character outside the
// alphabet; nothing after the stop is read, padding is optional, and no error
// is reported. A final group of 2 or 3 characters gives 1 or 2 bytes, a
// single character nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One of the 64 alphabet characters (tested by the full character value).
bool IsBase64Char(wchar_t Ch);

// Decodes 8-bit text into a byte string.
std::string Base64Decode(std::string_view Text);
// The same into Out, whose room is reused.
void Base64Decode(std::string_view Text, std::string& Out);
// Decodes the first Length characters of wide text (at most all of them)
// into a byte vector.
std::vector<uint8_t> Base64DecodeToBytes(std::wstring_view Text, size_t Length);
// The same for 8-bit code-page text, whose bytes outside ASCII stand for
// characters outside the alphabet.
std::vector<uint8_t> Base64DecodeToBytes(std::string_view Text, size_t Length);
