#pragma once
// Text helpers of the Wi-Fi module's AT channel: the tests and cuts applied
// to the reply bytes a module sent.
#include <string>
#include <vector>

namespace wifitext {

// True when a byte 'O' is directly followed by a byte 'K' anywhere.
bool HasOk(const std::string& bytes);

// The value after each ':' up to the next carriage return (or the end), in order.
std::vector<std::string> ValueLines(const std::string& bytes);

// The lines of the reply, each ended by a carriage return or a line feed
// (the last one also by the end of the bytes); empty lines are dropped.
std::vector<std::string> SplitLines(const std::string& bytes);

// True when one of the reply's lines reads exactly `line`.
bool HasLine(const std::string& bytes, const std::string& line);
// How many of the reply's lines read exactly `line`.
int CountLines(const std::string& bytes, const std::string& line);

// True when a line that begins with '+' and reads "STARTUP" up to its
// carriage return has arrived: the module's report that it has restarted.
bool HasStartupLine(const std::string& bytes);

// The integer the text spells (leading blanks, a sign, decimal digits or a
// '$' / "0x" hexadecimal number, within 32 bits), else fallback.
int StrToIntDef(const std::string& text, int fallback);

}  // namespace wifitext
