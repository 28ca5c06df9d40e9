#pragma once
// The platform's 8-bit string type.
#include <string>

using AnsiString = std::string;
