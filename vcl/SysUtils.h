#pragma once
// Exceptions and number-to-text conversion.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vcl/System.h"

// The root of every error the platform raises; carries a readable message.
class Exception : public std::exception {
public:
    explicit Exception(String Message) : message_(std::move(Message)) {}
    const String &Message() const noexcept { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    String message_;
};

class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// The silent error: it ends a command as any error does, but no error box says so.
class EAbort : public Exception {
public:
    using Exception::Exception;
};
[[noreturn]] inline void Abort()
{
    throw EAbort("Operation aborted");
}

namespace vcl {

// A short text kept inline, with no heap: what IntToStr gives, so that building a
// line such as IntToStr(V) + "; " costs a few stores and handing it to a list
// (which takes a std::string_view) copies it once, into the list. Longer texts
// spill to a String. It is a String wherever one is wanted.
//
// A literal appended to a temporary goes into that temporary, which the + hands on
// (a copy would cost more than the rest of the line): keep the result as a String
// or a ShortText, never as a reference, since the temporary ends with the
// statement.
class alignas(8) ShortText {
public:
    static constexpr size_t Room = 23;

    // The first word's bytes past the text are kept zero, so that a short literal is
    // appended by one OR.
    ShortText() noexcept {}
    ShortText(const ShortText &o)
        : head_(o.head_), size_(o.size_), long_(o.long_ ? new String(*o.long_) : nullptr)
    {
        std::memcpy(tail_, o.tail_, sizeof tail_);
    }
    ShortText &operator=(const ShortText &o)
    {
        if (this != &o) {
            ShortText copy(o);
            std::swap(*this, copy);
        }
        return *this;
    }
    ShortText(ShortText &&o) noexcept : head_(o.head_), size_(o.size_), long_(o.long_)
    {
        std::memcpy(tail_, o.tail_, sizeof tail_);
        o.long_ = nullptr;
    }
    ShortText &operator=(ShortText &&o) noexcept
    {
        head_ = o.head_;
        std::memcpy(tail_, o.tail_, sizeof tail_);
        size_ = o.size_;
        std::swap(long_, o.long_);
        return *this;
    }
    ~ShortText() { delete long_; }

    size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }
    const char *data() const noexcept { return view().data(); }
    std::string_view view() const noexcept
    {
        return long_ ? std::string_view(*long_) : std::string_view(chars(), size_);
    }
    operator std::string_view() const noexcept { return view(); }
    operator String() const { return String(view()); }

    ShortText &append(const char *p, size_t n)
    {
        if (!long_ && size_ + n <= 8) {
            // The first word is a number, not bytes, so that the text is built in a
            // register and stored once, whole, before anyone reads it (bytes stored
            // and read back as a word would wait on each other).
            std::uint64_t add = 0;
            for (size_t i = 0; i < n; ++i) // a literal's: folded when compiling
                add |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
            head_ |= add << (8 * size_);
            size_ = static_cast<unsigned char>(size_ + n);
        } else if (!long_ && size_ + n <= Room) {
            std::memcpy(chars() + size_, p, n);
            size_ = static_cast<unsigned char>(size_ + n);
        } else {
            appendLong(p, n);
        }
        return *this;
    }

    template <size_t N> friend ShortText &&operator+(ShortText &&a, const char (&b)[N])
    {
        return std::move(a.append(b, std::char_traits<char>::length(b)));
    }
    template <size_t N> friend ShortText operator+(const ShortText &a, const char (&b)[N])
    {
        ShortText r(a);
        r.append(b, std::char_traits<char>::length(b));
        return r;
    }
    friend String operator+(std::string_view a, const ShortText &b) { return String(a) += b.view(); }
    friend String operator+(const ShortText &a, const String &b) { return String(a.view()) += b; }
    friend bool operator==(const ShortText &a, std::string_view b) noexcept { return a.view() == b; }
    friend std::ostream &operator<<(std::ostream &os, const ShortText &t) { return os << t.view(); }

    // Written by IntToStr: the first word whole (its bytes past n zero), or the
    // buffer to format into and then the length used.
    void setWord(std::uint64_t w, size_t n) noexcept
    {
        head_ = w;
        size_ = static_cast<unsigned char>(n);
    }
    char *buffer() noexcept { return chars(); }
    void setSize(size_t n) noexcept { size_ = static_cast<unsigned char>(n); }

private:
    [[gnu::noinline]] void appendLong(const char *p, size_t n)
    {
        if (!long_)
            long_ = new String(chars(), size_);
        long_->append(p, n);
    }

    // The text's bytes are the object's first: the word, then the rest after it.
    char *chars() noexcept { return reinterpret_cast<char *>(this); }
    const char *chars() const noexcept { return reinterpret_cast<const char *>(this); }
    std::uint64_t head_ = 0;
    char tail_[Room - 8];
    unsigned char size_ = 0;
    String *long_ = nullptr;
};
static_assert(std::is_standard_layout_v<ShortText> && sizeof(ShortText) == 32,
              "the text lies at the start of a ShortText, its word and rest side by side");

} // namespace vcl

// Plain decimal, a leading "-" for negatives, no grouping. Kept inline: it converts
// to String wherever a String is wanted.
namespace vcl {

// The decimal digits of u < 10^8 as a word, the first digit in the lowest byte (as
// they lie in memory), the bytes past them zero; n is how many. Arithmetic only:
// no table to load and no branch on the length, which varies from line to line.
[[gnu::always_inline]] inline std::uint64_t digitsWord(std::uint32_t u, size_t &n) noexcept
{
    auto pair = [](std::uint32_t p) -> std::uint64_t { // p < 100: two digits
        const std::uint32_t tens = (p * 103) >> 10;
        return 0x3030u + tens + ((p - 10 * tens) << 8);
    };
    if (u < 10000) {                                     // the usual case, in half the work
        const std::uint32_t hundreds = (u * 5243) >> 19; // u / 100 for u < 10^4
        const std::uint64_t four = pair(hundreds) | pair(u - 100 * hundreds) << 16;
        n = 1 + (u >= 10) + (u >= 100) + (u >= 1000);
        return four >> (8 * (4 - n));
    }
    const std::uint32_t high = u / 10000, low = u % 10000;
    const std::uint64_t all =
        pair(high / 100) | pair(high % 100) << 16 | pair(low / 100) << 32 | pair(low % 100) << 48;
    n = 5 + (u >= 100000) + (u >= 1000000) + (u >= 10000000);
    return all >> (8 * (8 - n));
}

} // namespace vcl

namespace vcl {

// 0 .. 999 as text: the digits in the low three bytes (as they lie in memory, the
// bytes past them zero) and how many in the top one. Values this small are what a
// listing mostly holds; one load from a table that stays in the first-level cache
// is cheaper than the arithmetic.
inline constexpr auto kSmallNumbers = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t v = 0; v < 1000; ++v) {
        const std::uint32_t n = 1 + (v >= 10) + (v >= 100);
        std::uint32_t word = 0, rest = v;
        for (std::uint32_t i = n; i-- > 0; rest /= 10)
            word |= (0x30u + rest % 10) << (8 * i);
        table[v] = word | n << 24;
    }
    return table;
}();

} // namespace vcl

[[gnu::always_inline]] inline vcl::ShortText IntToStr(Integer Value)
{
    vcl::ShortText text;
    if (static_cast<Cardinal>(Value) < vcl::kSmallNumbers.size()) {
        const std::uint32_t entry = vcl::kSmallNumbers[static_cast<Cardinal>(Value)];
        text.setWord(entry & 0xFFFFFFu, entry >> 24);
        return text;
    }
    const auto magnitude = Value < 0 ? 0u - static_cast<Cardinal>(Value) : static_cast<Cardinal>(Value);
    if (magnitude < (Value < 0 ? 10'000'000u : 100'000'000u)) {
        size_t n;
        std::uint64_t w = vcl::digitsWord(magnitude, n);
        if (Value < 0) {
            w = w << 8 | '-';
            ++n;
        }
        text.setWord(w, n);
        return text;
    }
    const auto result = std::to_chars(text.buffer(), text.buffer() + vcl::ShortText::Room, Value);
    text.setSize(static_cast<size_t>(result.ptr - text.buffer()));
    return text;
}

// Reads a whole number: optional blanks, one optional sign, then decimal digits,
// or hexadecimal digits after "$", "x" or "0x" (either case). Anything else, an
// empty text, or a number that does not fit in 32 bits gives Default. Hexadecimal
// takes values up to $FFFFFFFF as the 32-bit pattern ("$FFFFFFFF" is -1), with
// leading zeros as many as it likes.
Integer StrToIntDef(const String &S, Integer Default);
