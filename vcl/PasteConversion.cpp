#include "vcl/PasteConversion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vcl/SysUtils.h"
#include "vcl/Utf8.h"

namespace vcl {

namespace {

constexpr WorkWords kMeasuring{"%1 of %2 bytes checked", "%1 bytes checked"};
constexpr WorkWords kConverting{"%1 of %2 bytes converted", "%1 bytes converted"};
// How much is gone through between two turns of the work hook.
constexpr size_t kStep = size_t{1} << 20;

constexpr std::uint64_t kOnes = ~std::uint64_t{0} / 0xFF;

// One high bit for each byte of w that is nought, exactly.
inline std::uint64_t zeroBytes(std::uint64_t w)
{
    constexpr std::uint64_t low7 = kOnes * 0x7F;
    return ~(((w & low7) + low7) | w | low7);
}

// Bytes from i on that need no look: ASCII other than "\r". Line breaks among them
// are counted into *breaks.
// (with `lineBreaks`) or any ASCII (without).
inline size_t plainRun(const unsigned char *p, size_t i, size_t n, bool lineBreaks, Int64 *breaks)
{
    const size_t from = i;
    const std::uint64_t cr = lineBreaks ? kOnes * '\r' : kOnes * 0x80; // a byte the first test finds anyway
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & (kOnes * 0x80)) | zeroBytes(w ^ cr))
            break;
        *breaks += std::popcount(zeroBytes(w ^ (kOnes * '\n')));
    }
    for (; i < n && p[i] < 0x80 && !(lineBreaks && p[i] == '\r'); ++i)
        *breaks += p[i] == '\n';
    return i - from;
}

// A character that starts at i and would end past n: the end of a cut text.
inline bool unfinished(const unsigned char *p, size_t i, size_t n)
{
    return n - i < 4 && utf8::sequenceBytes(p[i]) > static_cast<int>(n - i) && p[i] >= 0xC2 && p[i] <= 0xF4;
}

// What one look at position i makes: how many bytes it takes in, how many it puts
// out, and whether it is a byte that starts no character. None taken: a cut's end.
struct Step {
    size_t in;
    int out;
    bool invalid;
};

inline Step stepAt(const unsigned char *p, size_t i, size_t n, PasteEncoding encoding, bool cut,
                   bool lineBreaks)
{
    const unsigned char c = p[i];
    if (c == '\r' && lineBreaks)
        return {i + 1 < n && p[i + 1] == '\n' ? size_t{2} : size_t{1}, 1, false};
    if (c < 0x80)
        return {1, 1, false};
    if (encoding == PasteEncoding::Latin1)
        return {1, 2, false};
    const int len = utf8::validSequence(p + i, n - i);
    if (len > 0)
        return {static_cast<size_t>(len), len, false};
    if (cut && unfinished(p, i, n))
        return {0, 0, false};
    return {1, 3, true};
}

PasteMeasure measureAs(std::string_view bytes, PasteEncoding encoding, bool cut, bool lineBreaks)
{
    PasteMeasure m;
    m.encoding = encoding;
    m.cut = cut;
    m.lineBreaks = lineBreaks;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    Int64 out = 0, breaks = 0;
    size_t i = 0, next = 0;
    while (i < n) {
        if (i >= next) {
            workCheck(static_cast<Int64>(i), static_cast<Int64>(n), kMeasuring);
            next = i + kStep;
        }
        const size_t run = plainRun(p, i, std::min(n, next), lineBreaks, &breaks);
        i += run;
        out += static_cast<Int64>(run);
        if (i >= n || i >= next)
            continue;
        const Step s = stepAt(p, i, n, encoding, cut, lineBreaks);
        if (s.in == 0) {
            m.clean = false; // a cut's unfinished character, dropped
            break;
        }
        // Only a character of valid UTF-8 stays as it is; a "\r" of one byte becomes
        // one byte, but another.
        const bool lineEnd = lineBreaks && p[i] == '\r';
        if (lineEnd || s.invalid || encoding == PasteEncoding::Latin1 || s.out != static_cast<int>(s.in))
            m.clean = false;
        breaks += lineEnd;
        m.invalid |= s.invalid;
        i += s.in;
        out += s.out;
        m.headroom = std::max(m.headroom, out - static_cast<Int64>(i));
    }
    m.bytes = out;
    m.breakCount = breaks;
    return m;
}

} // namespace

PasteMeasure MeasurePaste(std::string_view bytes, PasteEncoding encoding, bool cut, bool lineBreaks)
{
    if (encoding != PasteEncoding::Either)
        return measureAs(bytes, encoding, cut, lineBreaks);
    const PasteMeasure asUtf8 = measureAs(bytes, PasteEncoding::Utf8, cut, lineBreaks);
    return asUtf8.invalid ? measureAs(bytes, PasteEncoding::Latin1, cut, lineBreaks) : asUtf8;
}

// The bytes move up by the most the text ever runs ahead of them, then are
// converted to the front: what is written never catches up with what is still to
// be read, so the text needs its buffer grown once, and no second one.
void ConvertPaste(PasteBuffer &text, const PasteMeasure &m)
{
    if (m.clean)
        return;
    const size_t n = text.size();
    const auto shift = static_cast<size_t>(m.headroom);
    if (shift > 0) {
        if (!MemoryAvailableFor(m.headroom) || !text.reserve(n + shift))
            throw EOutOfMemory("Out of memory while pasting");
        char *base = text.data();
        // Up, from the end down, a step at a time.
        for (size_t end = n; end > 0;) {
            workCheck(static_cast<Int64>(n - end), static_cast<Int64>(n), kConverting);
            const size_t from = end > kStep ? end - kStep : 0;
            std::memmove(base + from + shift, base + from, end - from);
            end = from;
        }
    }
    char *to = text.data();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data() + shift);
    size_t i = 0, next = 0, w = 0;
    Int64 breaks = 0;
    while (i < n) {
        if (i >= next) {
            workCheck(static_cast<Int64>(i), static_cast<Int64>(n), kConverting);
            next = i + kStep;
        }
        const size_t run = plainRun(p, i, std::min(n, next), m.lineBreaks, &breaks);
        if (to + w != reinterpret_cast<const char *>(p + i))
            std::memmove(to + w, p + i, run);
        i += run;
        w += run;
        if (i >= n || i >= next)
            continue;
        const Step s = stepAt(p, i, n, m.encoding, m.cut, m.lineBreaks);
        if (s.in == 0)
            break;
        const unsigned char c = p[i];
        if (c == '\r' && m.lineBreaks) {
            to[w++] = '\n';
        } else if (c < 0x80) {
            to[w++] = static_cast<char>(c);
        } else if (m.encoding == PasteEncoding::Latin1) {
            to[w++] = static_cast<char>(0xC0 | (c >> 6));
            to[w++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (s.invalid) {
            to[w++] = '\xEF';
            to[w++] = '\xBF';
            to[w++] = '\xBD';
        } else {
            std::memmove(to + w, p + i, s.in);
            w += s.in;
        }
        i += s.in;
    }
    text.resize(w);
    text.shrinkToFit();
}

} // namespace vcl
