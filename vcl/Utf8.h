#pragma once
// UTF-8 as the memo's store keeps it: counting UTF-16 units (the toolkit's string
// indices), converting between byte and unit offsets, and making any bytes valid
// UTF-8 with "\n" as the only line break. No toolkit here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vcl/System.h"

namespace vcl {

namespace utf8 {

inline bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Bytes in the sequence that starts with lead byte c, for valid UTF-8.
inline int sequenceBytes(unsigned char c)
{
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// UTF-16 units of valid UTF-8: one per sequence, two for those beyond the BMP.
inline Int64 utf16Units(const char *p, size_t n)
{
    Int64 units = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        units += !isContinuation(c) + (c >= 0xF0);
    }
    return units;
}

inline Int64 utf16Units(std::string_view s)
{
    return utf16Units(s.data(), s.size());
}

// How many more bytes than UTF-16 units: nought for ASCII.
inline Int64 unitDeficit(const char *p, size_t n)
{
    return static_cast<Int64>(n) - utf16Units(p, n);
}

// The byte offset in s at UTF-16 index unit; an index inside a surrogate pair or
// past the end rounds up to the next boundary.
inline size_t byteOfUnit(std::string_view s, Int64 unit)
{
    size_t i = 0;
    Int64 u = 0;
    while (i < s.size() && u < unit) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int len = sequenceBytes(c);
        u += len == 4 ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return std::min(i, s.size());
}

inline Int64 unitOfByte(std::string_view s, size_t byte)
{
    return utf16Units(s.data(), std::min(byte, s.size()));
}

// Length of the well-formed sequence at p (1 to 4 bytes), or 0 when there is none.
inline int validSequence(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// True when s is already valid UTF-8 without "\r".
inline bool isClean(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        // ASCII without "\r", most text, eight bytes at a time.
        constexpr std::uint64_t ones = ~std::uint64_t{0} / 0xFF, low7 = ones * 0x7F;
        while (i + 8 <= s.size()) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t x = w ^ (ones * '\r');
            if ((w & (ones * 0x80)) | ~(((x & low7) + low7) | x | low7))
                break;
            i += 8;
        }
        if (i >= s.size())
            break;
        if (p[i] < 0x80) {
            if (p[i] == '\r')
                return false;
            ++i;
            continue;
        }
        const int len = validSequence(p + i, s.size() - i);
        if (len == 0)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// s as valid UTF-8 with "\n" line breaks: "\r\n" and a lone "\r" become "\n", and
// every byte that starts no well-formed sequence becomes U+FFFD.
inline std::string clean(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        if (p[i] == '\r') {
            out += '\n';
            i += (i + 1 < s.size() && p[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const int len = validSequence(p + i, s.size() - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.data() + i, static_cast<size_t>(len));
            i += static_cast<size_t>(len);
        }
    }
    return out;
}

} // namespace utf8

} // namespace vcl
