#include "vcl/Classes.h"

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
    if (NewSize > capacity_)
        reserve(NewSize, true);
    if (NewSize > size_)
        std::memset(data_ + size_, 0, static_cast<size_t>(NewSize - size_));
    size_ = NewSize;
    if (position_ > size_)
        position_ = size_;
}

// Makes room for at least `needed` bytes. Writes grow geometrically so that many
// small writes cost linear time in all; an explicit SetSize takes what it asks for.
// On failure nothing changes.
void TMemoryStream::reserve(Int64 needed, bool exact)
{
    if (needed > capacityLimit_)
        outOfMemory();
    Int64 wanted = needed;
    if (!exact) {
        const Int64 grown = capacity_ + capacity_ / 2 + 64;
        if (grown > wanted)
            wanted = grown < capacityLimit_ ? grown : capacityLimit_;
    }
    char *block = nullptr;
    // Try the generous size first, then exactly what is needed.
    for (Int64 attempt : {wanted, needed}) {
        if (!vcl::MemoryAvailableFor(attempt - capacity_))
            continue;
        block = static_cast<char *>(std::realloc(data_, static_cast<size_t>(attempt)));
        if (block) {
            wanted = attempt;
            break;
        }
    }
    if (!block)
        outOfMemory();
    data_ = block;
    capacity_ = wanted;
}
