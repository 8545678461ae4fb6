#pragma once
// Streams and string lists.

#include <algorithm>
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
    void SetPosition(Int64 Value) { position_ = Value; }
    Int64 Size() const { return size_; }
    const void *Memory() const { return data_; }

    Int64 CapacityLimit() const { return capacityLimit_; }
    void SetCapacityLimit(Int64 Limit) { capacityLimit_ = Limit; }
    Int64 Capacity() const { return capacity_; }

private:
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
    bool paged_ = false;
};

inline Integer TMemoryStream::Read(void *Buffer, Integer Count)
{
    vcl::WorkStep(position_, size_);
    if (Count <= 0 || position_ < 0 || position_ >= size_)
        return 0;
    const Int64 left = size_ - position_;
    // Copying the caller's constant count, the usual case, lets the copy inline.
    const Integer n = left >= Count ? Count : static_cast<Integer>(left);
    if (n == Count)
        std::memcpy(Buffer, data_ + position_, static_cast<size_t>(Count));
    else
        std::memcpy(Buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

inline Integer TMemoryStream::Write(const void *Buffer, Integer Count)
{
    vcl::WorkStep(position_, -1);
    if (Count <= 0 || position_ < 0)
        return 0;
    // The position may be anywhere; an end no offset can express is past any limit.
    if (position_ > std::numeric_limits<Int64>::max() - Count)
        outOfMemory();
    const Int64 end = position_ + Count;
    if (end > size_) {
        if (end <= capacity_ && end <= capacityLimit_ && position_ <= size_) {
            size_ = end; // the usual case: room is there
            zeroFrom_ = std::max(zeroFrom_, end);
        } else
            extend(end, position_, false);
    }
    std::memcpy(data_ + position_, Buffer, static_cast<size_t>(Count));
    position_ = end;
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
