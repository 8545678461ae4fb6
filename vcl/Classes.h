#pragma once
// Streams and string lists.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "vcl/SysUtils.h"

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A growable block of memory read and written like a file. Size and position are
// byte counts; the position may be set anywhere, even past the end.
class TMemoryStream final {
public:
    // Growth past this many bytes fails, as on a platform whose sizes are 32 bits.
    static constexpr Int64 DefaultCapacityLimit = std::numeric_limits<Integer>::max();

    TMemoryStream() = default;
    ~TMemoryStream();
    TMemoryStream(const TMemoryStream &) = delete;
    TMemoryStream &operator=(const TMemoryStream &) = delete;

    // Releases the content: size 0, position 0.
    void Clear();
    // The new bytes of a growth read as zero. Fails with EStreamError, changing
    // nothing, when the memory cannot be had; a negative size never can.
    void SetSize(Int64 NewSize);

    // Copies up to Count bytes from the position into Buffer and returns how many.
    Integer Read(void *Buffer, Integer Count);
    // Copies Count bytes from Buffer to the position, growing the stream as needed.
    Integer Write(const void *Buffer, Integer Count);

    Int64 Position() const { return position_; }
    void SetPosition(Int64 Value)
    {
        position_ = Value;
        readBound_ = writeBound_ = 0;
    }
    Int64 Size() const { return size_; }
    const void *Memory() const { return data_; }

    Int64 CapacityLimit() const { return capacityLimit_; }
    void SetCapacityLimit(Int64 Limit)
    {
        capacityLimit_ = Limit;
        writeBound_ = 0;
    }
    Int64 Capacity() const { return capacity_; }

private:
    // Past the bounds: the work check, then how many bytes the read moves (they are
    // copied inline, so that a caller's local buffer need not live in memory), or
    // whether the write goes ahead, with the stream grown for it.
    Int64 readStep(Integer count);
    bool writeStep(Integer count);
    Integer readEdge(void *buffer, Integer count);
    // Whether a call of count (> 0) bytes from at ends below bound, under the bounds'
    // rules below: with at >= 0 whenever bound > 0, the sum cannot wrap. The sum is
    // the position the call leaves, so the test and the new position share it.
    static bool endsBelow(Int64 at, Integer count, Int64 bound)
    {
        return static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(count) <
               static_cast<std::uint64_t>(bound);
    }
    // Grows the size to newSize within the limit, making the bytes from the old end
    // up to zeroUpTo read as zero.
    void extend(Int64 newSize, Int64 zeroUpTo, bool exact);
    void reserve(Int64 needed, bool exact);
    void release() noexcept;
    [[noreturn]] static void outOfMemory();

    char *data_ = nullptr;
    Int64 size_ = 0;
    Int64 position_ = 0;
    Int64 capacity_ = 0;
    Int64 capacityLimit_ = DefaultCapacityLimit;
    // Every byte from max(size_, zeroFrom_) to capacity_ is zero: large buffers are
    // whole pages from the system, which come zeroed, so a SetSize before writing
    // every byte (a fill) does not write them twice.
    Int64 zeroFrom_ = 0;
    // A read or write that ends below its bound goes straight ahead: no bounds, growth
    // or work check to make. Each bound is 0 (unknown: the next call finds the next) or
    // one past the furthest end a call may reach straight ahead, which lies no further
    // than the next work-check boundary after where the last call past the bound ended;
    // and then also
    //   readBound_:  0 <= position_, readBound_ <= size_ + 1;
    //   writeBound_: 0 <= position_ <= size_,
    //                writeBound_ <= min(capacity_, capacityLimit_) + 1.
    // Setting the position or the size, Clear and a new capacity limit forget them.
    Int64 readBound_ = 0;
    Int64 writeBound_ = 0;
    bool paged_ = false;
};

inline Integer TMemoryStream::Read(void *Buffer, Integer Count)
{
    const Int64 at = position_;
    if (Count > 0 && endsBelow(at, Count, readBound_)) [[likely]] {
        std::memcpy(Buffer, data_ + at, static_cast<size_t>(Count));
        position_ = at + Count;
        return Count;
    }
    return readEdge(Buffer, Count);
}

inline Integer TMemoryStream::readEdge(void *buffer, Integer count)
{
    const Int64 n = readStep(count);
    if (n <= 0)
        return 0;
    const char *from = data_ + position_;
    if (n == count) {
        std::memcpy(buffer, from, static_cast<size_t>(count));
    } else if (count <= 8) {
        // A short read at the end changes only the first n bytes; put them in with the
        // rest as they were, so that the buffer is written whole, by its constant size.
        unsigned char bytes[8];
        std::memcpy(bytes, buffer, static_cast<size_t>(count));
        std::memcpy(bytes, from, static_cast<size_t>(n));
        std::memcpy(buffer, bytes, static_cast<size_t>(count));
    } else {
        std::memcpy(buffer, from, static_cast<size_t>(n));
    }
    position_ += n;
    return static_cast<Integer>(n);
}

inline Integer TMemoryStream::Write(const void *Buffer, Integer Count)
{
    const Int64 at = position_;
    if (Count > 0 && endsBelow(at, Count, writeBound_)) [[likely]] {
        std::memcpy(data_ + at, Buffer, static_cast<size_t>(Count));
        const Int64 end = at + Count;
        position_ = end;
        if (end > size_) {
            size_ = end;
            zeroFrom_ = std::max(zeroFrom_, end);
        }
        return Count;
    }
    if (!writeStep(Count))
        return 0;
    std::memcpy(data_ + position_, Buffer, static_cast<size_t>(Count));
    position_ += Count;
    return Count;
}

// A list of text lines, as a memo or a plain list holds them.
class TStrings {
public:
    virtual ~TStrings() = default;

    // Between BeginUpdate and the matching EndUpdate a visible list is not redrawn.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Clear() = 0;
    // Returns the new line's index. The text is taken as a view, so that a line built
    // on the stack (IntToStr(V) + "; ") is copied once, into the list.
    virtual Integer Add(std::string_view S) = 0;
    // Says how many lines the list is about to hold in all. Only a hint: a list
    // may make room ahead, or refuse at once what can never fit, as Add would.
    virtual void SetCapacity(Integer NewCapacity) { (void)NewCapacity; }
    virtual Integer Count() const = 0;
    virtual String Strings(Integer Index) const = 0;
};

class TStringList final : public TStrings {
public:
    void BeginUpdate() override { ++updateCount_; }
    void EndUpdate() override
    {
        if (updateCount_ > 0)
            --updateCount_;
    }
    void Clear() override { items_.clear(); }
    Integer Add(std::string_view S) override
    {
        items_.emplace_back(S);
        return static_cast<Integer>(items_.size() - 1);
    }
    Integer Count() const override { return static_cast<Integer>(items_.size()); }
    String Strings(Integer Index) const override { return items_.at(static_cast<size_t>(Index)); }

    int UpdateCount() const { return updateCount_; }

private:
    std::vector<String> items_;
    int updateCount_ = 0;
};
