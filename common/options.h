// How every program of ours reads its options: getopt_long, with options
// before or after the other words, a value as the next word or joined
// (-pdc00, --port=dc00), every word after -- taken as it is, and each error
// one usage line naming what the user wrote, quoted.
#pragma once

#include <getopt.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace velmora {

struct GivenOption {
  int code = 0;       // the long option's val; -v comes as 'V'
  std::string shown;  // its name as the user wrote it: -p or --port
  std::string value;  // empty for an option without a value
};

struct GivenWords {
  std::vector<GivenOption> options;     // in the order given
  std::vector<std::string_view> words;  // the other words in order, with all after --
};

// Reads `args` (the words after the program's name) by `long_options`,
// which ends with an entry of zeros and has every short option's code as
// some entry's val, and `short_options`, which begins with "-:" (the words
// stay in their places whatever POSIXLY_CORRECT says; a missing value is
// told apart). -v is -V's other spelling. The error is one usage line, e.g.
//   "--bogus": no such option (velmoractl --help lists the options)
Result<GivenWords> ReadOptions(std::string_view program, std::span<const char* const> args,
                               const ::option* long_options, const char* short_options);

// The usage line for the first of `long_options` given more than once in
// `given`, as GivenTwiceText words it; empty where each stands once.
std::string FirstGivenTwice(const GivenWords& given, const ::option* long_options);

}  // namespace velmora
