/*
 * Keeps the state the main window should be in, computed from the two field texts alone. The edits
 * change those texts, and the commands read them as numbers only when clicked, so an edit after a
 * fill affects the next listing but not the stream. A fill draws the stream and lists a copy of
 * it, a find records the extremes and enables the swap, and a swap writes them back exchanged,
 * lists again and searches again. The free functions above the class methods supply the number
 * reading, the generator and the text measuring these steps rely on.
 */
#include "WindowModel.h"

#include <algorithm>
#include <limits>

namespace model {

namespace {

constexpr Integer kIntegerMin = std::numeric_limits<Integer>::min();
constexpr Integer kIntegerMax = std::numeric_limits<Integer>::max();

int digitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        d = 10 + (c - 'a');
    else if (base == 16 && c >= 'A' && c <= 'F')
        d = 10 + (c - 'A');
    return d;
}

// The digits as one unsigned number, or nothing when one is not a digit, there
// are none, or the number passes `largest`.
std::optional<std::uint64_t> digitsValue(std::string_view digits, int base, std::uint64_t largest)
{
    // No digits is a failure rather than zero, so a lone sign or a bare "$" is told apart here,
    // though ReadNumber then gives 0 for both.
    if (digits.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        const int d = digitValue(c, base);
        if (d < 0)
            return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (v > largest)
            return std::nullopt; // checked per digit, so v never wraps
    }
    return v;
}

std::string decimal(Integer v)
{
    return std::to_string(v);
}

} // namespace

Integer ReadNumber(std::string_view text)
{
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Once a prefix matches, the rest must be hexadecimal; there is no second try as decimal. A
    // plain "0" or "012" matches none and goes on to the decimal branch.
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (s.starts_with(prefix)) {
            const auto v = digitsValue(s.substr(prefix.size()), 16, 0xFFFFFFFFu);
            if (!v)
                return 0;
            // The digits fill 32 bits and are then taken as signed, so "$FFFFFFFF" reads as -1.
            // Negating in unsigned arithmetic cannot overflow: "-$10" turns 16 into 0xFFFFFFF0,
            // which is -16.
            std::uint32_t bits = static_cast<std::uint32_t>(*v);
            if (negative)
                bits = ~bits + 1u;
            return static_cast<Integer>(bits);
        }
    }
    // The negative side reaches one further: "-2147483648" is read, while "2147483648" passes the
    // limit and gives 0.
    const std::int64_t magnitudeLimit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    const auto v = digitsValue(s, 10, static_cast<std::uint64_t>(magnitudeLimit));
    if (!v)
        return 0;
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v);
    return static_cast<Integer>(signedValue);
}

Integer Stepped(Integer value, int direction)
{
    // Added in 64 bits, so a step up from the largest value is clamped instead of overflowing.
    const std::int64_t next = std::int64_t{value} + direction;
    return static_cast<Integer>(std::clamp<std::int64_t>(next, kIntegerMin, kIntegerMax));
}

bool KeyTypes(char32_t c, std::u32string_view decimalPoint)
{
    // Control characters and the decimal separator get into the text although ReadNumber accepts
    // neither, so a field holding one reads as 0. A separator longer than one character is never
    // let in.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || control ||
           (decimalPoint.size() == 1 && c == decimalPoint.front());
}

Integer Generator::Draw(Integer range)
{
    // The state wraps modulo 2^32, as unsigned arithmetic does, and moves on before it is used, so
    // the seed itself is never the draw.
    state = state * 1664525u + 1013904223u;
    // The high half of the product scales the state into the range: state 0x80000000 with range
    // 255 gives 127. Range 0 gives 0, and a negative range counts as a large unsigned one, so its
    // draws may come out negative.
    const std::uint64_t wide = std::uint64_t{state} * static_cast<std::uint32_t>(range);
    return static_cast<Integer>(static_cast<std::uint32_t>(wide >> 32));
}

std::u32string DecodeUtf8(std::string_view s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow, and each adds six bits: E2 82 AC becomes
        // 0x20AC. The input is expected to be well formed, as nothing here validates it.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int Utf16Length(std::string_view text)
{
    int n = 0;
    for (char32_t c : DecodeUtf8(text))
        n += c >= 0x10000 ? 2 : 1;
    return n;
}

std::string CutToUtf16(std::string_view text, int room)
{
    std::u32string kept;
    int units = 0;
    for (char32_t c : DecodeUtf8(text)) {
        units += c >= 0x10000 ? 2 : 1;
        // The first character that does not fit ends the text, even if a narrower one after it
        // would fit: with room 1, a two-unit character leaves nothing.
        if (units > room)
            break;
        kept += c;
    }
    // An uncut text is returned byte for byte, without a trip through decoding and encoding.
    return kept.size() == DecodeUtf8(text).size() ? std::string(text) : EncodeUtf8(kept);
}

void Window::Type(Field f, std::u32string_view keys, std::u32string_view decimalPoint)
{
    for (char32_t c : keys) {
        const int units = c >= 0x10000 ? 2 : 1;
        // The length is measured again for each key, since the ones accepted before it have
        // already used up room.
        if (KeyTypes(c, decimalPoint) && Utf16Length(text_(f)) + units <= kFieldMaxLength)
            text_(f) += EncodeUtf8(std::u32string_view(&c, 1));
    }
}

void Window::Backspace(Field f)
{
    // Decoded first so that a whole character goes, not just its last byte.
    std::u32string chars = DecodeUtf8(text_(f));
    if (!chars.empty())
        chars.pop_back();
    text_(f) = EncodeUtf8(chars);
}

void Window::Step(Field f, int direction)
{
    // The text is replaced by plain decimal whatever it was: "$10" stepped up becomes "17", and an
    // unreadable text, which counts as 0, becomes "1".
    text_(f) = decimal(Stepped(Value(f), direction));
}

bool Window::ClickFill(std::uint32_t clockMs)
{
    // The swap is disabled and the stream emptied before the count is looked at. A negative count
    // therefore loses the old values, while the list, the labels and the find button stay as they
    // were.
    swapEnabled_ = false;
    stream_.emplace(); // a new stream, or the old one emptied
    const Integer count = Value(Field::Count);
    if (count < 0)
        return true;
    Generator g{clockMs};
    const Integer maximum = Value(Field::Maximum);
    stream_->reserve(static_cast<size_t>(count));
    for (Integer i = 0; i < count; ++i)
        stream_->push_back(g.Draw(maximum));
    list(count);
    findEnabled_ = true;
    return false;
}

void Window::ClickFind()
{
    if (findEnabled_)
        find();
}

void Window::ClickSwap()
{
    // Only find() enables the swap, and only on a stream with values, while a fill disables it.
    // Past this check the stream exists and minMax_ describes it.
    if (!swapEnabled_)
        return;
    auto put = [this](Integer pos, Integer v) {
        // Positions are byte offsets and each value takes 4 bytes, so position 8 is the third
        // value.
        const size_t at = static_cast<size_t>(pos) / 4;
        if (stream_->size() <= at)
            stream_->resize(at + 1, 0);
        (*stream_)[at] = v;
    };
    // Both values come from minMax_, so the first write cannot spoil the second. With 5, 1, 9 the
    // smallest is at 4 and the largest at 8, and the stream becomes 5, 9, 1.
    put(minMax_.MaxPos, minMax_.Min);
    put(minMax_.MinPos, minMax_.Max);
    // Uses the count field as it reads now, which may differ from the number of values filled.
    list(Value(Field::Count));
    find();
}

void Window::find()
{
    // After a fill of 0 the find button is enabled but there is nothing to search, so labels and
    // swap state stay untouched.
    if (!stream_ || stream_->empty())
        return;
    const std::vector<Integer> &v = *stream_;
    size_t lo = 0, hi = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        // Strict comparisons keep the first of equal values: 7, 3, 9, 3 gives the smallest at
        // position 4, not 12.
        if (v[i] < v[lo])
            lo = i;
        if (v[i] > v[hi])
            hi = i;
    }
    minMax_ = {v[lo], v[hi], static_cast<Integer>(lo * 4), static_cast<Integer>(hi * 4)};
    // Each value is followed by its position here, unlike the member order of MinMaxValues above.
    labels_ = {decimal(minMax_.Min), decimal(minMax_.MinPos), decimal(minMax_.Max), decimal(minMax_.MaxPos)};
    swapEnabled_ = true;
}

void Window::list(Integer count)
{
    listed_ = true;
    // A copy, because a later fill can empty the stream while the list still shows its old lines.
    listedValues_ = stream_ ? *stream_ : std::vector<Integer>{};
    // A swap can arrive here with the count field edited to a negative number, which lists no
    // lines.
    listedCount_ = std::max(count, 0);
}

Integer Window::LineCount() const
{
    return listed_ ? listedCount_ : 1;
}

std::string Window::Line(Integer index) const
{
    if (!listed_)
        return "";
    // Reading past the end leaves the last value read in place, and 0 when nothing
    // could be read at all.
    Integer v = 0;
    if (!listedValues_.empty())
        v = listedValues_[std::min(static_cast<size_t>(index), listedValues_.size() - 1)];
    return decimal(v) + "; ";
}

Integer Window::WorkFor(bool fill) const
{
    // May be negative, for a fill that will only show the error box.
    if (fill)
        return Value(Field::Count);
    return swapEnabled_ ? Value(Field::Count) : 0;
}

} // namespace model
