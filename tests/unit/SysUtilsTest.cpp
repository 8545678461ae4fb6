// Number-to-text and text-to-number (vcl/SysUtils).
#include <charconv>
#include <gtest/gtest.h>
#include <limits>

#include "CaseName.h"
#include "vcl/SysUtils.h"

namespace {

using zerkol::test::operator<<;

struct IntCase {
    const char *name; // the text expected
    Integer value;
};

class IntToStrTable : public testing::TestWithParam<IntCase> {};

TEST_P(IntToStrTable, PlainDecimal)
{
    EXPECT_EQ(IntToStr(GetParam().value), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, IntToStrTable,
                         testing::Values(IntCase{"0", 0}, IntCase{"7", 7}, IntCase{"-4", -4},
                                         IntCase{"1234567", 1234567},
                                         IntCase{"2147483647", std::numeric_limits<Integer>::max()},
                                         IntCase{"-2147483648", std::numeric_limits<Integer>::min()}));

// Short numbers are formatted as one word by arithmetic, longer ones by the
// standard library; every value must read the same either way.
TEST(IntToStr, MatchesTheStandardFormattingEverywhere)
{
    auto expectSame = [](Integer v) {
        char buffer[16];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        ASSERT_EQ(IntToStr(v), std::string_view(buffer, static_cast<size_t>(end - buffer))) << v;
        ASSERT_EQ(IntToStr(v) + "; ", std::string(buffer, end) + "; ") << v;
    };
    for (Integer v = -1'000'000; v <= 1'000'000; ++v)
        expectSame(v);
    for (Int64 v = std::numeric_limits<Integer>::min(); v <= std::numeric_limits<Integer>::max(); v += 9973)
        expectSame(static_cast<Integer>(v));
    for (const Integer edge : {9, 10, 99, 100, 999, 1000, 9999, 10000, 9'999'999, 10'000'000, 99'999'999,
                               100'000'000, std::numeric_limits<Integer>::max()}) {
        expectSame(edge);
        expectSame(-edge);
    }
    expectSame(std::numeric_limits<Integer>::min());
}

// IntToStr's text is kept inline; it must still act as a String wherever the
// program uses one: joined with literals and Strings, compared, passed on.
TEST(IntToStr, ActsAsAStringWhereverOneIsWanted)
{
    EXPECT_EQ(IntToStr(-2147483647 - 1) + "; ", "-2147483648; ");
    EXPECT_EQ(IntToStr(42) + "; " + "more", "42; more");
    EXPECT_EQ(IntToStr(7) + " is a number far too long to keep inline",
              "7 is a number far too long to keep inline");
    EXPECT_EQ("(" + IntToStr(5) + ")", "(5)");
    EXPECT_EQ(IntToStr(5) + String(" and a String"), "5 and a String");
    const String s = IntToStr(123);
    EXPECT_EQ(s, "123");
    String joined = "x";
    joined += IntToStr(9) + "; ";
    EXPECT_EQ(joined, "x9; ");
    EXPECT_EQ(IntToStr(1234).size(), 4u);
    auto asView = [](std::string_view v) { return String(v); };
    auto asString = [](const String &v) { return v; };
    EXPECT_EQ(asView(IntToStr(3) + "; "), "3; ");
    EXPECT_EQ(asString(IntToStr(-3) + "; "), "-3; ");
    // Past its inline room the text goes on in a String; copies and moves keep it.
    vcl::ShortText longer = IntToStr(-1234567890) + "; a tail past the room" + "; and more";
    const vcl::ShortText copy = longer;
    vcl::ShortText moved = std::move(longer);
    EXPECT_EQ(copy, "-1234567890; a tail past the room; and more");
    EXPECT_EQ(moved, copy.view());
    moved = IntToStr(8);
    EXPECT_EQ(moved + "; ", "8; ");
}

constexpr Integer Default = -7; // a value no case below reads, so a fallback shows

struct ParseCase {
    const char *name; // the text read
    Integer expected;
};

class StrToIntDefReads : public testing::TestWithParam<ParseCase> {};

TEST_P(StrToIntDefReads, TheValueOrTheDefault)
{
    const ParseCase c = GetParam();
    EXPECT_EQ(StrToIntDef(c.name, Default), c.expected) << '"' << c.name << '"';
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
