#pragma once
// What a Windows test needs to know of Wine, and the Linux side reached
// from under it: a Linux program started for what only Linux can arrange (a
// COM link of the Wine prefix changed, say). Wine starts such a program but
// can neither wait for it nor tell its exit code: the caller watches for its
// effect.
#include <string>
#include <vector>

namespace wuxwin {

// True when the program runs under Wine (its ntdll names Wine's version).
bool UnderWine();

// The Wine prefix's folder as a Linux path (WINEPREFIX, which the runner
// sets); "" when there is none, as on Windows itself.
std::string WinePrefix();

// Starts argv[0], an absolute Linux path, with the other arguments (no
// quoting: words without blanks). Throws when Wine does not start it.
void StartUnixProgram(const std::vector<std::string>& argv);

}  // namespace wuxwin
