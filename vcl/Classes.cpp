#include "vcl/Classes.h"

#include <algorithm>
#include <cstdlib>

#include "vcl/Platform.h"

namespace {

// Buffers from here up are whole pages from the system; smaller ones are left to
// the allocator.
constexpr Int64 kPagedBytes = Int64{1} << 20;

// The bound for the calls after one that ends at `end`: they may go straight ahead up
// to the next work-check boundary, or up to `limit` before it.
Int64 nextBound(Int64 end, Int64 limit)
{
    return std::min(limit, (end | (vcl::kWorkCheckBytes - 1)) + 1) + 1;
}

} // namespace

TMemoryStream::~TMemoryStream()
{
    release();
}

void TMemoryStream::release() noexcept
{
    if (paged_)
        vcl::os::FreePages(data_, static_cast<size_t>(capacity_));
    else
        std::free(data_);
    data_ = nullptr;
    paged_ = false;
}

void TMemoryStream::outOfMemory()
{
    throw EStreamError("Out of memory while expanding memory stream");
}

void TMemoryStream::Clear()
{
    release();
    size_ = position_ = capacity_ = zeroFrom_ = 0;
    readBound_ = writeBound_ = 0;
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
    readBound_ = writeBound_ = 0;
}

Int64 TMemoryStream::readStep(Integer count)
{
    // The check comes first: a cancel stops the read with nothing read.
    if (count > 0 && position_ >= 0 && position_ < size_)
        vcl::WorkMove(position_, std::min<Int64>(count, size_ - position_), size_, vcl::kWorkRead);
    else
        vcl::WorkStep(position_, size_, vcl::kWorkRead);
    const Int64 at = position_;
    if (count <= 0 || at < 0 || at >= size_) {
        readBound_ = 0;
        return 0;
    }
    const Int64 n = std::min<Int64>(count, size_ - at);
    readBound_ = at + n < size_ ? nextBound(at + n, size_) : 0;
    return n;
}

bool TMemoryStream::writeStep(Integer count)
{
    if (count > 0 && position_ >= 0)
        vcl::WorkMove(position_, count, -1, vcl::kWorkWritten);
    else
        vcl::WorkStep(position_, -1, vcl::kWorkWritten);
    const Int64 at = position_;
    if (count <= 0 || at < 0)
        return false;
    // The position may be anywhere; an end no offset can express is past any limit.
    if (at > std::numeric_limits<Int64>::max() - count)
        outOfMemory();
    const Int64 end = at + count;
    if (end > size_)
        extend(end, at, false);
    writeBound_ = nextBound(end, std::min(capacity_, capacityLimit_));
    return true;
}

void TMemoryStream::extend(Int64 newSize, Int64 zeroUpTo, bool exact)
{
    // The limit may have been lowered below what is already allocated.
    if (newSize > capacityLimit_)
        outOfMemory();
    if (newSize > capacity_)
        reserve(newSize, exact);
    const Int64 dirtyEnd = std::min(zeroUpTo, std::max(zeroFrom_, size_));
    if (dirtyEnd > size_)
        std::memset(data_ + size_, 0, static_cast<size_t>(dirtyEnd - size_));
    size_ = newSize;
    zeroFrom_ = std::max(zeroFrom_, newSize);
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
        if (attempt < kPagedBytes) {
            if (auto *block = static_cast<char *>(std::realloc(data_, static_cast<size_t>(attempt)))) {
                data_ = block;
                capacity_ = zeroFrom_ = attempt; // the allocator's bytes may be anything
                return;
            }
        } else if (vcl::MemoryAvailableFor(attempt - capacity_)) {
            const auto bytes = static_cast<size_t>(attempt);
            // A first paged buffer is set aside room to grow up to the limit, so that
            // the resizes after it are in place on every system.
            if (paged_) {
                if (auto *block = static_cast<char *>(
                        vcl::os::ResizePages(data_, static_cast<size_t>(capacity_), bytes))) {
                    data_ = block;
                    capacity_ = attempt; // new pages come zeroed
                    return;
                }
            } else if (auto *block = static_cast<char *>(vcl::os::AllocatePages(
                           bytes, static_cast<size_t>(std::max(capacityLimit_, attempt))))) {
                if (size_ > 0)
                    std::memcpy(block, data_, static_cast<size_t>(size_));
                std::free(data_);
                data_ = block;
                paged_ = true;
                capacity_ = attempt;
                zeroFrom_ = size_; // the rest of the pages are zero
                return;
            }
        }
        if (extra == 0)
            outOfMemory();
    }
}
