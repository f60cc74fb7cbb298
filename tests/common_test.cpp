// The small pieces every folder shares: hexadecimal numbers, trimming and
// words compared regardless of case.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hex.h"
#include "text.h"

namespace {

TEST(HexTest, UppercaseDigitsWithAndWithoutPrefix) {
  const struct {
    unsigned value;
    const char* digits;
  } cases[] = {{0, "0"},         {888, "378"},     {956, "3BC"},
               {0xDC00, "DC00"}, {0xFFFF, "FFFF"}, {0xABCDEF01, "ABCDEF01"}};
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::HexDigits(c.value), c.digits) << c.value;
    EXPECT_EQ(velmora::Hex(c.value), std::string("0x") + c.digits) << c.value;
  }
}

TEST(TextTest, TrimmedDropsOnlyTheBlanksAtEitherEnd) {
  const struct {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  } cases[] = {
      {"  lpt1 = dc00\t", " \t", "lpt1 = dc00"},
      {"dc00\r", " \t", "dc00\r"},  // a carriage return is no blank of velmora.conf
      {" \t ", " \t", ""},
      {"", " \t", ""},
      {"\n 7 \v\f\r", " \t\n\v\f\r", "7"},
      {"a b", " ", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::Trimmed(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
  }
  EXPECT_EQ(velmora::Trimmed(" 5 \n"), "5");
}

TEST(TextTest, SameLettersIgnoresTheCaseOfAsciiLettersOnly) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool same;
  } cases[] = {
      {"lpt", "LPT", true},  {"High", "hIGH", true},          {"low", "low", true},
      {"", "", true},        {"lpt", "lpt1", false},          {"lpt1", "lpt", false},
      {"lpt", "lpu", false}, {"\xc3\xa9", "\xc3\x89", false},  // é and É: no letters of ASCII
      {"[", "{", false},  // one case apart only as bit patterns
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::SameLetters(c.a, c.b), c.same) << '"' << c.a << "\" \"" << c.b << '"';
  }
}

}  // namespace
