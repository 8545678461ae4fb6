#pragma once
// Exceptions and number-to-text conversion.

#include <charconv>
#include <cstring>
#include <exception>
#include <ostream>
#include <string_view>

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

// A text of at most Max bytes kept inline, with no heap: what IntToStr gives, so
// that building a line such as IntToStr(V) + "; " costs a few stores and handing it
// to a list (which takes a std::string_view) copies it once, into the list. It is
// a String wherever one is wanted. Every size has the same 24-byte layout, so that
// one becomes another by whole words.
template <size_t Max> class alignas(8) ShortText {
public:
    static constexpr size_t Room = 23;
    static_assert(Max <= Room);

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char *data() const noexcept { return text_; }
    std::string_view view() const noexcept { return {text_, size_}; }
    operator std::string_view() const noexcept { return view(); }
    operator String() const { return String(text_, size_); }

    friend bool operator==(const ShortText &a, std::string_view b) noexcept { return a.view() == b; }
    friend String operator+(std::string_view a, const ShortText &b) { return String(a) += b.view(); }
    friend String operator+(const ShortText &a, const String &b) { return String(a.view()) += b; }
    friend std::ostream &operator<<(std::ostream &os, const ShortText &t) { return os << t.view(); }

    // A literal appended: inline while it fits, the literal's length known when
    // compiling; a String past that.
    template <size_t N> friend auto operator+(const ShortText &a, const char (&b)[N])
    {
        const size_t n = std::char_traits<char>::length(b);
        if constexpr (Max + N - 1 <= Room) {
            ShortText<Max + N - 1> r;
            std::memcpy(static_cast<void *>(&r), &a, sizeof r);
            std::memcpy(r.buffer() + a.size_, b, N - 1);
            r.setSize(a.size_ + n);
            return r;
        } else {
            return String(a.view()).append(b, n);
        }
    }

    // Written by IntToStr: the buffer to format into, then the length used.
    char *buffer() noexcept { return text_; }
    void setSize(size_t n) noexcept { size_ = static_cast<unsigned char>(n); }

private:
    char text_[Room];
    unsigned char size_ = 0;
};

} // namespace vcl

// Plain decimal, a leading "-" for negatives, no grouping. Kept inline: it converts
// to String wherever a String is wanted.
inline vcl::ShortText<11> IntToStr(Integer Value)
{
    vcl::ShortText<11> text;
    const auto result = std::to_chars(text.buffer(), text.buffer() + 11, Value);
    text.setSize(static_cast<size_t>(result.ptr - text.buffer()));
    return text;
}

// Reads a whole number: optional blanks, one optional sign, then decimal digits,
// or hexadecimal digits after "$", "x" or "0x" (either case). Anything else, an
// empty text, or a number that does not fit in 32 bits gives Default. Hexadecimal
// takes values up to $FFFFFFFF as the 32-bit pattern ("$FFFFFFFF" is -1), with
// leading zeros as many as it likes.
Integer StrToIntDef(const String &S, Integer Default);
