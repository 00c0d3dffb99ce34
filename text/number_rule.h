#pragma once
// The one rule for every number typed on a command line, whichever program
// or cable option reads it (the menu's prompts keep their own):
//   addresses and port bases  hexadecimal, 0x optional          BFC00000, 0x378
//   lengths                   decimal unless 0x; k = 1024,      65536, 0x10000, 64k, 1M
//                             M = 1048576, either case
//   clocks                    Hz in decimal; k = 1000,          30000000, 6000k, 30M
//                             M = 1000000, either case
//   counts and times          decimal digits only               700
// No sign, no blanks, no other suffix; a value above max is refused. This
// folder stands below every other, the simulated receiver's included: it
// knows no constant of the tool and no operating system.
#include <cstdint>
#include <string>

bool parse_address_number(const std::string &text, uint32_t max, uint32_t *value);
bool parse_length_number(const std::string &text, uint32_t max, uint32_t *value);
bool parse_clock_number(const std::string &text, uint32_t max, uint32_t *value);
bool parse_decimal_number(const std::string &text, uint32_t max, uint32_t *value);

// True when a length was typed in hexadecimal (it is said back so).
bool typed_with_0x(const std::string &text);
