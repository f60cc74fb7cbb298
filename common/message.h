// The one form of the programs' own lines on standard error:
//   velmora: --lpt1 "12g": not a hexadecimal number; ...
//   velmoractl: d8: no such line (d0..d7, ack, busy, paperout, select, error)
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// "PROGRAM: TEXT", without a line end.
std::string ProgramLine(std::string_view program, std::string_view text);

// Writes ProgramLine and a line end to `stream` in one go.
void SayLine(std::FILE* stream, std::string_view program, std::string_view text);

// `value` as an error line shows what the user wrote: control characters
// and bytes that are not UTF-8 show as \xNN, so that the line stays one
// line and readable.
std::string Escaped(std::string_view value);

// Escaped(value) in double quotes: how every message echoes a word the user
// wrote (a value, a line's name, a command), so that none reaches the
// terminal raw.
std::string Quoted(std::string_view value);

// The one hint after a usage error, e.g. " (velmora --help lists the options)".
std::string UsageHint(std::string_view program);

// The error of an option given more than once, e.g.
//   --lpt1 given twice ("dc00", "278"); each option stands once
// `option` as its long form, `values` as given (none for a flag).
std::string GivenTwiceText(std::string_view option, std::size_t times,
                           const std::vector<std::string>& values);

}  // namespace velmora
