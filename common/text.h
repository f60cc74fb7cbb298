// Small operations on words and lines that several folders share.
#pragma once

#include <string_view>

namespace velmora {

// `text` without the `blanks` it begins and ends with; empty when it holds
// nothing else. By default every ASCII white-space character is a blank.
std::string_view Trimmed(std::string_view text, std::string_view blanks = " \t\n\v\f\r");

// Whether `a` and `b` are the same word, ASCII letters compared regardless
// of case ("LPT1" and "lpt1", "High" and "high").
bool SameLetters(std::string_view a, std::string_view b);

}  // namespace velmora
