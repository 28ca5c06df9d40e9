#pragma once
// Conversions between the loader's wide text and UTF-8. The loader's
// character model is 16 bits: every wide character is one code point from
// U+0000 to U+FFFF, surrogates (U+D800-U+DFFF) excluded. Every conversion of
// the process runs under utilitiesnb_mutex.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The mutex of the conversions: created and registered (SharedMutex.h) by
// the first conversion, kept until the library is unloaded.
extern std::shared_ptr<std::mutex> utilitiesnb_mutex;

// UTF-8 bytes of Text; empty when a character lies outside the model.
std::string WideToUtf8(std::wstring_view Text);
// Wide text of UTF-8 bytes: sequences of 1 to 3 bytes, no overlong forms, no
// encoded surrogates; empty when the bytes cannot be decoded.
std::wstring Utf8ToWide(std::string_view Text);
// Utf8ToWide followed by the code page's platform::WideToAnsi, in one pass
// and in place, without the wide text between them: the UTF-8 bytes of Text
// become the code-page bytes of its characters. False (Text then
// unspecified) when the bytes cannot be decoded or a character has no byte
// in the code page.
bool Utf8ToAnsi(std::string& Text);
