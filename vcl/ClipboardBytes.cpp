/*
 * Makes room in a paste's buffer before bytes are appended: growFor picks how far to grow, roomFor
 * checks the memory and reserves it.
 */
#include "vcl/ClipboardBytes.h"

#include <algorithm>

namespace vcl::clipboard {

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
    // With 100 of 100 bytes used and n = 10, this tries for 200 in all, then for 110.
    return roomFor(to, std::max<Int64>(n, static_cast<Int64>(to.capacity()))) || roomFor(to, n);
}

} // namespace vcl::clipboard
