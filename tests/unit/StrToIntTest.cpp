/*
 * Checks how StrToIntDef reads a text as a 32-bit integer, and that it gives back the caller's
 * default for whatever it does not accept. Three tables of cases, for decimal, hexadecimal and
 * rejected texts, run through one parameterised test; a last test covers a text with a NUL inside,
 * which the tables' C strings cannot carry.
 */
#include <gtest/gtest.h>
#include <ostream>

#include "vcl/SysUtils.h"

namespace {

constexpr Integer Default = -7; // a value no case below reads, so a fallback shows

struct ParseCase {
    const char *text;
    Integer expected;
};
// gtest finds this by argument-dependent lookup, so it must stay in ParseCase's namespace. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" -> " << c.expected;
}

class StrToIntDefReads : public testing::TestWithParam<ParseCase> {};

TEST_P(StrToIntDefReads, TheValueOrTheDefault)
{
    const ParseCase c = GetParam();
    EXPECT_EQ(StrToIntDef(c.text, Default), c.expected) << '"' << c.text << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Decimal, StrToIntDefReads, testing::Values(
    ParseCase{"0", 0},
    ParseCase{"42", 42},
    ParseCase{"007", 7},
    ParseCase{"+5", 5},
    ParseCase{"-5", -5},
    ParseCase{"-0", 0},
    ParseCase{"   12", 12},
    ParseCase{"  -12", -12},
    ParseCase{"2147483647", 2147483647},
    ParseCase{"-2147483648", -2147483647 - 1},
    ParseCase{"000000000002147483647", 2147483647}));

// Hexadecimal digits fill the 32-bit pattern, so $80000000 is the lowest Integer and $FFFFFFFF is
// -1, where decimal 2147483648 is refused. Negating $80000000 in 32 bits gives the same pattern
// again.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, StrToIntDefReads, testing::Values(
    ParseCase{"$ff", 255},
    ParseCase{"$FF", 255},
    ParseCase{"x1F", 31},
    ParseCase{"X1f", 31},
    ParseCase{"0x10", 16},
    ParseCase{"0XfF", 255},
    ParseCase{"-$10", -16},
    ParseCase{"+x10", 16},
    ParseCase{"  $a", 10},
    ParseCase{"$7FFFFFFF", 2147483647},
    ParseCase{"$80000000", -2147483647 - 1},
    ParseCase{"$FFFFFFFF", -1},
    ParseCase{"-$80000000", -2147483647 - 1},
    ParseCase{"-$FFFFFFFF", 1}, // the sign negates the 32-bit pattern
    ParseCase{"$0000000001", 1}));

// Leading spaces are skipped, but a tab, a trailing space or a space after the sign is not.
// $100000000 needs 33 bits and fails, while the longer $0000000001 above passes: the value counts,
// not the number of digits.
INSTANTIATE_TEST_SUITE_P(Rejected, StrToIntDefReads, testing::Values(
    ParseCase{"", Default},
    ParseCase{" ", Default},
    ParseCase{"+", Default},
    ParseCase{"-", Default},
    ParseCase{"+-1", Default},
    ParseCase{"--1", Default},
    ParseCase{"- 1", Default},
    ParseCase{"12a", Default},
    ParseCase{"a12", Default},
    ParseCase{" 12 ", Default},
    ParseCase{"1 2", Default},
    ParseCase{"\t12", Default},
    ParseCase{"1.5", Default},
    ParseCase{"1,5", Default},
    ParseCase{"1e3", Default},
    ParseCase{"2147483648", Default},
    ParseCase{"-2147483649", Default},
    ParseCase{"99999999999999999999", Default},
    ParseCase{"0x", Default},
    ParseCase{"$", Default},
    ParseCase{"x", Default},
    ParseCase{"-$", Default},
    ParseCase{"$g", Default},
    ParseCase{"$-1", Default},
    ParseCase{"$ 1", Default},
    ParseCase{"0x0x1", Default},
    ParseCase{"$100000000", Default},
    ParseCase{"\xd9\xa3", Default},        // ARABIC-INDIC DIGIT THREE
    ParseCase{"\xef\xbc\x91", Default},    // FULLWIDTH DIGIT ONE
    ParseCase{"\xc2\xa0" "1", Default}));  // a no-break space is not a blank
// clang-format on

TEST(StrToIntDef, StopsAtAnEmbeddedNul)
{
    // The whole text counts, not a C string's prefix of it.
    EXPECT_EQ(StrToIntDef(String("12\0"
                                 "3",
                                 4),
                          Default),
              Default);
}

} // namespace
