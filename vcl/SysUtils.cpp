/*
 * Parses a whole number in one left-to-right pass: blanks, sign and base prefix are consumed
 * first, then digits accumulate under a limit set by base and sign.
 */
#include "vcl/SysUtils.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Integer StrToIntDef(const String &S, Integer Default)
{
    size_t i = 0;
    const size_t n = S.size();
    while (i < n && S[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (S[i] == '+' || S[i] == '-')) {
        negative = S[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && S[i] == '$') {
        hex = true;
        ++i;
    } else if (i < n && (S[i] == 'x' || S[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return Default; // no digits at all
    // Decimal allows up to 2^31 (for the negative end); hexadecimal up to 2^32 - 1.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = hex ? hexDigit(S[i]) : (S[i] >= '0' && S[i] <= '9' ? S[i] - '0' : -1);
        // A trailing blank lands here too, so "12 " gives Default.
        if (d < 0)
            return Default;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
        // Checking after each digit keeps value below 2^32 before the next multiplication, so the
        // 64-bit sum cannot wrap however long the text.
        if (value > limit)
            return Default;
    }
    // Negating unsigned avoids signed overflow: "-2147483648" gives 0x80000000, which negates to
    // itself, and "-$FFFFFFFF" gives 1.
    const Cardinal bits = static_cast<Cardinal>(value);
    return static_cast<Integer>(negative ? 0u - bits : bits);
}
