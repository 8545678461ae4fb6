#include "vcl/ClipboardBytes.h"

#include <algorithm>
#include <string_view>

#include "vcl/Utf8.h"

namespace vcl::clipboard {

namespace {

bool isUtf8(const PasteBuffer &s, bool cut)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        const int n = vcl::utf8::validSequence(p + i, s.size() - i);
        if (n == 0)
            return cut && s.size() - i < 4 && vcl::utf8::sequenceBytes(p[i]) > static_cast<int>(s.size() - i);
        i += static_cast<size_t>(n);
    }
    return true;
}

bool fromLatin1(PasteBuffer &text)
{
    const std::string_view bytes = text;
    const auto high = static_cast<size_t>(std::count_if(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    if (high == 0)
        return true;
    PasteBuffer out;
    if (!roomFor(out, static_cast<Int64>(bytes.size() + high)))
        return false;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    text.swap(out);
    return true;
}

} // namespace

bool roomFor(PasteBuffer &to, Int64 n)
{
    const Int64 needed = static_cast<Int64>(to.size()) + n;
    if (needed <= static_cast<Int64>(to.capacity()))
        return true;
    if (needed > (Int64{1} << 20) && !vcl::MemoryAvailableFor(needed * 2))
        return false;
    return to.reserve(static_cast<size_t>(needed));
}

bool growFor(PasteBuffer &to, Int64 n)
{
    if (n <= 0 || static_cast<Int64>(to.capacity() - to.size()) >= n)
        return true;
    return roomFor(to, std::max<Int64>(n, static_cast<Int64>(to.capacity()))) || roomFor(to, n);
}

bool makeUtf8(PasteBuffer &text, Encoding encoding, bool cut)
{
    if (encoding == Encoding::Latin1 || (encoding == Encoding::Either && !isUtf8(text, cut)))
        return fromLatin1(text);
    return true;
}

} // namespace vcl::clipboard
