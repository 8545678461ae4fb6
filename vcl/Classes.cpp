#include "vcl/Classes.h"

#include <algorithm>
#include <cstdlib>

TMemoryStream::~TMemoryStream()
{
    std::free(data_);
}

void TMemoryStream::outOfMemory()
{
    throw EStreamError("Out of memory while expanding memory stream");
}

void TMemoryStream::Clear()
{
    std::free(data_);
    data_ = nullptr;
    size_ = position_ = capacity_ = 0;
}

void TMemoryStream::SetSize(Int64 NewSize)
{
    // Checked here, not only on reallocation: the limit may have been lowered below
    // what is already allocated.
    if (NewSize < 0 || NewSize > capacityLimit_)
        outOfMemory();
    if (NewSize > size_)
        extend(NewSize, NewSize, true);
    else
        size_ = NewSize;
    if (position_ > size_)
        position_ = size_;
}

void TMemoryStream::extend(Int64 newSize, Int64 zeroUpTo, bool exact)
{
    // The limit may have been lowered below what is already allocated.
    if (newSize > capacityLimit_)
        outOfMemory();
    if (newSize > capacity_)
        reserve(newSize, exact);
    if (zeroUpTo > size_)
        std::memset(data_ + size_, 0, static_cast<size_t>(zeroUpTo - size_));
    size_ = newSize;
}

// Makes room for at least `needed` bytes. Writes grow geometrically so that many
// small writes cost linear time in all; an explicit SetSize takes what it asks for.
// Near the end of the memory that can be had the step shrinks by halves, so that
// the last writes that fit still grow in a few large steps rather than one step
// (and one system call) per write. On failure nothing changes.
void TMemoryStream::reserve(Int64 needed, bool exact)
{
    if (needed > capacityLimit_)
        outOfMemory();
    Int64 extra = 0;
    if (!exact) {
        const Int64 grown = std::min(capacity_ + capacity_ / 2 + 64, capacityLimit_);
        extra = std::max<Int64>(grown - needed, 0);
    }
    for (;; extra /= 2) {
        const Int64 attempt = needed + extra;
        // Small blocks are left to the allocator alone.
        constexpr Int64 smallBlock = Int64{1} << 20;
        if (attempt <= smallBlock || vcl::MemoryAvailableFor(attempt - capacity_)) {
            if (auto *block = static_cast<char *>(std::realloc(data_, static_cast<size_t>(attempt)))) {
                data_ = block;
                capacity_ = attempt;
                return;
            }
        }
        if (extra == 0)
            outOfMemory();
    }
}
