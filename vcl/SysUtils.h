#pragma once
// Exceptions and number-to-text conversion.

#include <charconv>
#include <cstring>
#include <exception>
#include <ostream>
#include <string_view>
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
class ShortText {
public:
    static constexpr size_t Room = 23;

    ShortText() noexcept = default;
    ShortText(const ShortText &o) : size_(o.size_), long_(o.long_ ? new String(*o.long_) : nullptr)
    {
        std::memcpy(text_, o.text_, Room);
    }
    ShortText &operator=(const ShortText &o)
    {
        if (this != &o) {
            ShortText copy(o);
            std::swap(*this, copy);
        }
        return *this;
    }
    ShortText(ShortText &&o) noexcept : size_(o.size_), long_(o.long_)
    {
        std::memcpy(text_, o.text_, Room);
        o.long_ = nullptr;
    }
    ShortText &operator=(ShortText &&o) noexcept
    {
        std::memcpy(text_, o.text_, Room);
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
        return long_ ? std::string_view(*long_) : std::string_view(text_, size_);
    }
    operator std::string_view() const noexcept { return view(); }
    operator String() const { return String(view()); }

    ShortText &append(const char *p, size_t n)
    {
        if (!long_ && size_ + n <= Room) {
            std::memcpy(text_ + size_, p, n);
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

    // Written by IntToStr: the buffer to format into, then the length used.
    char *buffer() noexcept { return text_; }
    void setSize(size_t n) noexcept { size_ = static_cast<unsigned char>(n); }

private:
    [[gnu::noinline]] void appendLong(const char *p, size_t n)
    {
        if (!long_)
            long_ = new String(text_, size_);
        long_->append(p, n);
    }

    char text_[Room];
    unsigned char size_ = 0;
    String *long_ = nullptr;
};

} // namespace vcl

// Plain decimal, a leading "-" for negatives, no grouping. Kept inline: it converts
// to String wherever a String is wanted.
inline vcl::ShortText IntToStr(Integer Value)
{
    vcl::ShortText text;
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
