#pragma once
// Exceptions and number-to-text conversion.

#include <charconv>
#include <exception>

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

// Plain decimal, a leading "-" for negatives, no grouping.
inline String IntToStr(Integer Value)
{
    char buffer[12];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return String(buffer, result.ptr);
}

// Reads a whole number: optional blanks, one optional sign, then decimal digits,
// or hexadecimal digits after "$", "x" or "0x" (either case). Anything else, an
// empty text, or a number that does not fit in 32 bits gives Default. Hexadecimal
// takes values up to $FFFFFFFF as the 32-bit pattern ("$FFFFFFFF" is -1), with
// leading zeros as many as it likes.
Integer StrToIntDef(const String &S, Integer Default);
