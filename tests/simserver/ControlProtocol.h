#pragma once
// The control protocol of wux_simserver, the native program that holds
// simulated motors (tests/sim) for test programs that cannot hold them
// themselves: the Windows test programs, which run under Wine. Plain text
// over TCP on 127.0.0.0/8, one request line and one reply at a time.
//
// The server prints "ready ADDRESS:PORT" once it listens; the runner hands
// ADDRESS:PORT to the test program in the environment variable WUX_SIMSERVER.
// ADDRESS is 127.<n>.0.1 of a network 127.<n>.0.0/16 that the server claims
// for its lifetime (the tests' claim of tests/support/OwnAddress.h, so no
// other test run on the machine uses it): the test program's own devices,
// peers and sockets take their addresses from that network.
//
// Lines end in "\n" (a "\r" before it is ignored); words are separated by
// single spaces. A reply is one line
//     ok [WORD...]
//     error TEXT
// except for the list requests (requests, dump), whose "ok COUNT" line is
// followed by COUNT lines. An error leaves the connection usable.
//
// Each connection has its own devices, numbered from 1 in the order they were
// made. Closing the connection stops and removes them, with their COM links.
//
//   hello                       -> ok wux_simserver VERSION
//   new [KIND]                  -> ok D       a stopped device with no endpoints, of
//                                             KIND "motor" (the default: the standard
//                                             handlers), "wifi" (a Wi-Fi module's AT
//                                             channel alone, serial only) or
//                                             "iolink [STATUS]" (an IO-Link master
//                                             alone, answering the wake-up with STATUS,
//                                             5 by default)
//   pty D COM|any               -> ok N SLAVE a pseudo-terminal endpoint, linked as
//                                             COMDIR/com<N> (the server's --com-dir,
//                                             e.g. $WINEPREFIX/dosdevices: Windows sees
//                                             COM<N>). "any": the first free number
//                                             from FirstAutoCom up; a number 1 to
//                                             MaxCom that another server holds is
//                                             waited for up to ComWaitMs
//   udp D ADDRESS [PORT] [broadcast]
//                               -> ok         a UDP endpoint on ADDRESS:PORT (47100);
//                                             "broadcast" also hears 127.255.255.255
//   start D | stop D            -> ok
//   remove D                    -> ok         stopped, endpoints and links gone
//   address D [A]               -> ok A       the native address (and register 150)
//   reg D R [V]                 -> ok V       a native register, set when V is given
//   module D R [V]              -> ok V       a module (netX) register
//   safemode D [0|1]            -> ok 0|1
//   blob D KEY [HEX]            -> ok HEX     a blob of the handlers ("flash",
//                                             "eplc_program", ...); "-" is no bytes
//   read-bytes D [N]            -> ok N       data bytes of a native read reply (4)
//   faults D [NAME=VALUE...]    -> ok NAME=VALUE...
//                                             with names: replaces the fault knobs with
//                                             the defaults changed by the names given (and
//                                             restarts the drop-first count); without: as
//                                             they stand. Names: see FaultNames()
//   requests D                  -> ok COUNT, then one RequestLine() per request
//   clear-requests D            -> ok
//   wait-requests D N MS        -> ok COUNT   once the log holds N requests; an error
//                                             after MS milliseconds (MaxWaitMs at most)
//   noise D                     -> ok BYTES   bytes no handler wanted
//   dump D                      -> ok COUNT, then the lines of Device::DumpText
//   at D mode [command|data]    -> ok command|data   a Wi-Fi module's mode
//   at D answer LINE [TEXT]     -> ok         its reply after the echo of the
//                                             command LINE (no carriage return);
//                                             without TEXT the usual reply again
//   at D scan|stations [LINE...] -> ok        the lines of AT+UWSCAN or of
//                                             AT+UWAPSTALIST?
//   at D data                   -> ok TEXT    what reached it in pass-through mode
//
// Numbers are decimal or 0x hex with an optional sign; byte strings are hex
// digits, two a byte ("-" for none); text words escape " ", "%" and line ends
// as %20, %25, %0A, %0D ("-" for an empty word, "%2D" for "-" itself).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/DeviceState.h"

namespace wuxsim::control {

// The environment variable that names the server, "ADDRESS:PORT".
constexpr const char* ServerVariable = "WUX_SIMSERVER";
constexpr int Version = 1;
// COM numbers "pty D any" hands out; the low ones are left to Wine (com1 is
// the machine's first serial port) and to tests that ask for a number.
constexpr int FirstAutoCom = 10;
constexpr int MaxCom = 255;
constexpr int ComWaitMs = 20000;
constexpr int MaxWaitMs = 120000;
constexpr uint16_t DefaultUdpPort = 47100;

std::vector<std::string> Words(const std::string& line);

// Decimal or 0x hex, optional sign, nothing else; false when it is not.
bool ParseNumber(const std::string& text, int64_t& value);

std::string Hex(const std::vector<uint8_t>& bytes);
std::string Hex(const uint8_t* bytes, size_t count);
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes);

std::string EscapeWord(const std::string& text);
std::string UnescapeWord(const std::string& word);

// "127.a.b.c" with each part 0 to 255: true. A sender of the protocol's
// foreign-reply knob must be one.
bool IsLoopbackAddress(const std::string& text);

// The knob names of "faults", in FaultKnobs order: silent drop-first
// corrupt-index corrupt-xor short-by faulty-replies split-at split-gap-ms
// reply-delay-ms repeat-replies late-replies late-by-ms foreign-replies
// foreign-sender.
const std::vector<std::string>& FaultNames();
// Every knob as NAME=VALUE words.
std::string FaultWords(const FaultKnobs& faults);
// Applies one NAME=VALUE word; false with the reason when the name or the
// value is not one the knob takes.
bool ApplyFaultWord(const std::string& word, FaultKnobs& faults, std::string& error);

// One request of the log as NAME=VALUE words: protocol kind address register
// value width link (serial|udp) peer dropped answered frame reply.
std::string RequestLine(const RequestRecord& request);
// The record of a RequestLine; words it does not know are skipped.
bool ParseRequestLine(const std::string& line, RequestRecord& request, std::string& error);

}  // namespace wuxsim::control
