// Checks StrToIntDef against a second reading of the same rule, written from the
// grammar with a regular expression and wide arithmetic, so the two share no code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "vcl/SysUtils.h"

namespace {

// Blanks, a sign, then decimal digits or a hexadecimal prefix and hex digits.
const std::regex &grammar()
{
    static const std::regex re(R"( *([+-]?)(?:([0-9]+)|(?:\$|0[xX]|[xX])([0-9A-Fa-f]+)))",
                               std::regex::ECMAScript | std::regex::optimize);
    return re;
}

// The digits' value, saturated well above 2^32 so that no length overflows it.
__int128 valueOf(const std::string &digits, int base)
{
    __int128 v = 0;
    for (char c : digits) {
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * base + d;
        if (v > (__int128{1} << 40))
            return __int128{1} << 40;
    }
    return v;
}

std::optional<Integer> expected(const std::string &text)
{
    std::smatch m;
    if (!std::regex_match(text, m, grammar()))
        return std::nullopt;
    const bool negative = m[1] == "-";
    if (m[2].matched) {
        const __int128 v = negative ? -valueOf(m[2], 10) : valueOf(m[2], 10);
        if (v < INT32_MIN || v > INT32_MAX)
            return std::nullopt;
        return static_cast<Integer>(v);
    }
    const __int128 v = valueOf(m[3], 16);
    if (v > 0xFFFFFFFF)
        return std::nullopt;
    const __int128 pattern = negative ? ((__int128{1} << 32) - v) % (__int128{1} << 32) : v;
    return static_cast<Integer>(pattern >= (__int128{1} << 31) ? pattern - (__int128{1} << 32) : pattern);
}

[[noreturn]] void mismatch(const std::string &text, Integer defaultValue, Integer got,
                           std::optional<Integer> want)
{
    std::fprintf(stderr, "StrToIntDef mismatch for \"");
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\" (default %d): got %d, expected ", defaultValue, got);
    if (want)
        std::fprintf(stderr, "%d\n", *want);
    else
        std::fprintf(stderr, "the default\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64) // longer texts only repeat what shorter ones already reach
        return -1;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<Integer> want = expected(text);
    // Two defaults tell a rejected text apart from one that reads as the default.
    for (Integer defaultValue : {Integer{0}, Integer{-559038737}}) {
        const Integer got = StrToIntDef(text, defaultValue);
        if (got != want.value_or(defaultValue))
            mismatch(text, defaultValue, got, want);
    }
    return 0;
}
