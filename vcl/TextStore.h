#pragma once
// The memo's text, kept compact: lines of UTF-8 without their line breaks, packed
// into blocks of a few thousand lines; each block is one byte buffer and a table of
// where its lines end. Appending copies into the last block, and an edit anywhere
// moves the bytes of one block only, whatever the length of the text. No toolkit
// here, so the store is tested on its own; the memo does the layout and Unicode
// segmentation on top.
//
// The store always holds at least one line. Text coming in is made valid UTF-8
// with "\n" as the only line break, so the UTF-16 counts kept here match what a
// QString of the same text holds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/SysUtils.h"

namespace vcl {

namespace utf8 {

inline bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Bytes in the sequence that starts with lead byte c, for valid UTF-8.
inline int sequenceBytes(unsigned char c)
{
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// UTF-16 units of valid UTF-8: one per sequence, two for those beyond the BMP.
inline Int64 utf16Units(const char *p, size_t n)
{
    Int64 units = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        units += !isContinuation(c) + (c >= 0xF0);
    }
    return units;
}

inline Int64 utf16Units(std::string_view s)
{
    return utf16Units(s.data(), s.size());
}

// How many more bytes than UTF-16 units: nought for ASCII.
inline Int64 unitDeficit(const char *p, size_t n)
{
    return static_cast<Int64>(n) - utf16Units(p, n);
}

// The byte offset in s at UTF-16 index unit; an index inside a surrogate pair or
// past the end rounds up to the next boundary.
inline size_t byteOfUnit(std::string_view s, Int64 unit)
{
    size_t i = 0;
    Int64 u = 0;
    while (i < s.size() && u < unit) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int len = sequenceBytes(c);
        u += len == 4 ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return std::min(i, s.size());
}

inline Int64 unitOfByte(std::string_view s, size_t byte)
{
    return utf16Units(s.data(), std::min(byte, s.size()));
}

// Length of the well-formed sequence at p (1 to 4 bytes), or 0 when there is none.
inline int validSequence(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// True when s is already valid UTF-8 without "\r".
inline bool isClean(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        if (p[i] < 0x80) {
            if (p[i] == '\r')
                return false;
            ++i;
            continue;
        }
        const int len = validSequence(p + i, s.size() - i);
        if (len == 0)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// s as valid UTF-8 with "\n" line breaks: "\r\n" and a lone "\r" become "\n", and
// every byte that starts no well-formed sequence becomes U+FFFD.
inline std::string clean(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        if (p[i] == '\r') {
            out += '\n';
            i += (i + 1 < s.size() && p[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const int len = validSequence(p + i, s.size() - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.data() + i, static_cast<size_t>(len));
            i += static_cast<size_t>(len);
        }
    }
    return out;
}

} // namespace utf8

// How big a block grows before the next line starts a new one. Tests use tiny
// blocks to exercise the edits that cross them.
struct TextStoreLimits {
    std::uint32_t lines = 4096;
    std::uint32_t bytes = 64 * 1024;
};

class TextStore {
public:
    // A place in the text: a line and a byte offset into it, on a character boundary.
    struct Pos {
        Int64 line = 0;
        Int64 column = 0;
        friend bool operator==(const Pos &, const Pos &) = default;
        friend auto operator<=>(const Pos &, const Pos &) = default;
    };
    // The end of the text as it was; addLine can be undone back to it.
    struct Mark {
        Int64 lines = 1;
        Int64 lastLineBytes = 0;
    };
    using Limits = TextStoreLimits;

    static constexpr Int64 Unlimited = std::numeric_limits<Int64>::max();
    // Line numbers reach the program as Integer, and a scroll bar's range is an int.
    static constexpr Int64 MaxLines = std::numeric_limits<Integer>::max() - 1;

    explicit TextStore(Limits limits = {}, Int64 capacityLimit = Unlimited);
    ~TextStore();
    TextStore(TextStore &&other) noexcept;
    TextStore &operator=(TextStore &&other) noexcept;
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    Int64 lineCount() const { return lines_; }
    std::string_view line(Int64 index) const;
    Int64 lineLength(Int64 index) const { return static_cast<Int64>(line(index).size()); }
    Pos end() const { return {lines_ - 1, lineLength(lines_ - 1)}; }
    bool lastLineEmpty() const;
    // The whole text's length with one "\n" between lines, in bytes and in UTF-16 units.
    Int64 byteCount() const { return bytes_ + lines_ - 1; }
    Int64 utf16Count() const { return bytes_ - deficit_ + lines_ - 1; }

    // What a memo's Lines->Add does: puts s into the last line if that is empty,
    // else into a new line after it, then starts a new empty last line. Line breaks
    // in s make more lines. On failure nothing changes.
    void addLine(std::string_view s);
    // addLine's quick case alone: false, and nothing changed, when it needs more.
    // index is the new line's, counting the empty last line as a line.
    bool tryAppend(std::string_view s, Int64 &index);
    // Inserts text (which may hold line breaks) at p; returns the end of the insertion.
    // On failure nothing changes.
    Pos insert(Pos p, std::string_view text);
    // Removes the text between two places, in either order. On failure nothing changes.
    void remove(Pos from, Pos to);
    // Back to one empty line; keeps the first block's buffers.
    void clear() noexcept;
    // The text between two places, lines joined with "\n".
    std::string text(Pos from, Pos to) const;
    template <class Fn> void forEachPiece(Pos from, Pos to, Fn &&fn) const;

    Mark mark() const
    {
        const Block &b = blocks_.back();
        return {lines_, b.size - start(b, b.lines - 1)};
    }
    // Drops what addLine appended since m was taken (nothing else may have changed).
    void truncate(Mark m) noexcept;

    Pos clamp(Pos p) const;
    Int64 byteOffset(Pos p) const;
    Int64 utf16Offset(Pos p) const;
    Pos posAtUtf16(Int64 offset) const;

    // Bytes of buffers held; growth past the limit fails as if memory had run out.
    Int64 allocatedBytes() const { return allocated_; }
    Int64 capacityLimit() const { return capacityLimit_; }
    void setCapacityLimit(Int64 limit) { capacityLimit_ = limit; }
    Limits limits() const { return limits_; }
    size_t blockCount() const { return blocks_.size(); }

private:
    struct Block {
        char *text = nullptr;
        std::uint32_t *ends = nullptr; // ends[k]: offset just past line k; the last is size
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        std::uint32_t lines = 0;
        std::uint32_t lineCapacity = 0;
        Int64 deficit = 0; // bytes less UTF-16 units: nought for ASCII, which appends leave alone
    };
    using Blocks = std::vector<Block>;

    static std::uint32_t start(const Block &b, std::uint32_t k) { return k ? b.ends[k - 1] : 0; }
    [[noreturn]] static void outOfMemory();
    static bool copyPlain(char *to, const char *from, size_t n);
    static bool copyPlainLong(char *to, const char *from, size_t n);

    void *reallocate(void *p, size_t oldBytes, size_t newBytes);
    Block makeBlock(std::uint32_t textCapacity, std::uint32_t lineCapacity);
    void freeBlock(Block &b) noexcept;
    void reserveText(Block &b, Int64 needed);
    void reserveLines(Block &b, Int64 needed);
    bool full(const Block &b) const { return b.lines >= limits_.lines || b.size >= limits_.bytes; }
    void reserveBlocks(Blocks &v, size_t extra);
    void startLine(Blocks &v);
    void appendToLast(Blocks &v, const char *p, size_t n);
    void addLineSlow(std::string_view s);
    void insertRebuilding(size_t bi, std::uint32_t k, std::uint32_t off, std::string_view text, Int64 breaks);
    void splitIfBig(size_t bi) noexcept;
    void mergeIfSmall(size_t bi) noexcept;
    void eraseBlocks(size_t from, size_t to) noexcept;
    void touched(size_t bi) noexcept { dirtyFrom_ = std::min(dirtyFrom_, bi + 1); }
    void ensurePrefix() const noexcept;
    struct Where {
        size_t block;
        std::uint32_t line;
    };
    Where locate(Int64 line) const noexcept;

    Limits limits_;
    Blocks blocks_;
    // Per block: lines, UTF-16 units and bytes before it (newlines included); valid
    // below dirtyFrom_, recomputed when asked. Kept as long as blocks_ so that asking
    // never allocates.
    mutable std::vector<Int64> firstLine_;
    mutable std::vector<Int64> firstUnit_;
    mutable std::vector<Int64> firstByte_;
    mutable size_t dirtyFrom_ = 0;
    Int64 lines_ = 0;
    Int64 bytes_ = 0; // line bytes, newlines not included
    Int64 deficit_ = 0;
    Int64 allocated_ = 0;
    Int64 capacityLimit_ = Unlimited;
    Int64 nextSystemCheck_ = Int64{32} << 20; // see reallocate()
};

// ---------------------------------------------------------------------------------

inline void TextStore::outOfMemory()
{
    throw EOutOfMemory("Out of memory while growing the list");
}

inline TextStore::TextStore(Limits limits, Int64 capacityLimit)
    : limits_(limits), capacityLimit_(capacityLimit)
{
    limits_.lines = std::max<std::uint32_t>(limits_.lines, 1);
    limits_.bytes = std::max<std::uint32_t>(limits_.bytes, 1);
    Block b = makeBlock(64, std::min<std::uint32_t>(limits_.lines, 64));
    try {
        blocks_.reserve(4);
        firstLine_.reserve(4);
        firstUnit_.reserve(4);
        firstByte_.reserve(4);
    } catch (...) {
        freeBlock(b);
        throw;
    }
    b.lines = 1;
    b.ends[0] = 0;
    blocks_.push_back(b);
    firstLine_.push_back(0);
    firstUnit_.push_back(0);
    firstByte_.push_back(0);
    dirtyFrom_ = 1;
    lines_ = 1;
}

inline TextStore::~TextStore()
{
    for (Block &b : blocks_)
        freeBlock(b);
}

inline TextStore::TextStore(TextStore &&o) noexcept
    : limits_(o.limits_), blocks_(std::move(o.blocks_)), firstLine_(std::move(o.firstLine_)),
      firstUnit_(std::move(o.firstUnit_)), firstByte_(std::move(o.firstByte_)), dirtyFrom_(o.dirtyFrom_),
      lines_(o.lines_), bytes_(o.bytes_), deficit_(o.deficit_), allocated_(o.allocated_),
      capacityLimit_(o.capacityLimit_), nextSystemCheck_(o.nextSystemCheck_)
{
    o.blocks_.clear();
    o.lines_ = o.bytes_ = o.deficit_ = o.allocated_ = 0;
}

inline TextStore &TextStore::operator=(TextStore &&o) noexcept
{
    if (this != &o) {
        for (Block &b : blocks_)
            freeBlock(b);
        limits_ = o.limits_;
        blocks_ = std::move(o.blocks_);
        firstLine_ = std::move(o.firstLine_);
        firstUnit_ = std::move(o.firstUnit_);
        firstByte_ = std::move(o.firstByte_);
        dirtyFrom_ = o.dirtyFrom_;
        lines_ = o.lines_;
        bytes_ = o.bytes_;
        deficit_ = o.deficit_;
        allocated_ = o.allocated_;
        capacityLimit_ = o.capacityLimit_;
        nextSystemCheck_ = o.nextSystemCheck_;
        o.blocks_.clear();
        o.lines_ = o.bytes_ = o.deficit_ = o.allocated_ = 0;
    }
    return *this;
}

// Every buffer goes through here. The blocks are small, so the system is asked
// ahead rather than per block: each time another 32 MB has been taken, the next
// 32 MB must be there (MemoryAvailableFor keeps the program's own headroom on top),
// which keeps a listing from running into the overcommit killer. A single large
// growth asks for itself.
inline void *TextStore::reallocate(void *p, size_t oldBytes, size_t newBytes)
{
    constexpr Int64 step = Int64{32} << 20;
    const Int64 growth = static_cast<Int64>(newBytes) - static_cast<Int64>(oldBytes);
    if (growth > 0) {
        if (growth > capacityLimit_ - allocated_)
            outOfMemory();
        if (growth >= step || allocated_ + growth >= nextSystemCheck_) {
            if (!MemoryAvailableFor(std::max(growth, step)))
                outOfMemory();
            nextSystemCheck_ = allocated_ + growth + step;
        }
    }
    void *q = std::realloc(p, newBytes);
    if (!q)
        outOfMemory();
    allocated_ += growth;
    return q;
}

inline TextStore::Block TextStore::makeBlock(std::uint32_t textCapacity, std::uint32_t lineCapacity)
{
    Block b;
    textCapacity = std::max<std::uint32_t>(textCapacity, 16);
    lineCapacity = std::max<std::uint32_t>(lineCapacity, 1);
    b.text = static_cast<char *>(reallocate(nullptr, 0, textCapacity));
    try {
        b.ends = static_cast<std::uint32_t *>(reallocate(nullptr, 0, lineCapacity * sizeof(std::uint32_t)));
    } catch (...) {
        std::free(b.text);
        allocated_ -= textCapacity;
        throw;
    }
    b.capacity = textCapacity;
    b.lineCapacity = lineCapacity;
    return b;
}

inline void TextStore::freeBlock(Block &b) noexcept
{
    std::free(b.text);
    std::free(b.ends);
    allocated_ -= Int64{b.capacity} + Int64{b.lineCapacity} * Int64{sizeof(std::uint32_t)};
    b = Block{};
}

inline void TextStore::reserveText(Block &b, Int64 needed)
{
    if (needed <= b.capacity)
        return;
    constexpr Int64 most = std::numeric_limits<std::uint32_t>::max();
    if (needed > most)
        outOfMemory(); // one block, and so one line, stays below 4 GB
    const Int64 wanted = std::min(most, std::max(needed, Int64{b.capacity} * 2));
    b.text = static_cast<char *>(reallocate(b.text, b.capacity, static_cast<size_t>(wanted)));
    b.capacity = static_cast<std::uint32_t>(wanted);
}

inline void TextStore::reserveLines(Block &b, Int64 needed)
{
    if (needed <= b.lineCapacity)
        return;
    const Int64 wanted = std::max(needed, Int64{b.lineCapacity} * 2);
    if (wanted > std::numeric_limits<std::uint32_t>::max())
        outOfMemory();
    b.ends = static_cast<std::uint32_t *>(reallocate(b.ends, b.lineCapacity * sizeof(std::uint32_t),
                                                     static_cast<size_t>(wanted) * sizeof(std::uint32_t)));
    b.lineCapacity = static_cast<std::uint32_t>(wanted);
}

// Room for `extra` more blocks in v (and in the per-block tables when v is ours),
// growing geometrically.
inline void TextStore::reserveBlocks(Blocks &v, size_t extra)
{
    const size_t needed = v.size() + extra;
    auto grow = [needed](auto &vec) {
        if (vec.capacity() < needed)
            vec.reserve(std::max(needed, vec.capacity() * 2));
    };
    grow(v);
    if (&v == &blocks_) {
        grow(firstLine_);
        grow(firstUnit_);
        grow(firstByte_);
    }
}

// Ends the last line of v and starts an empty one after it, in a new block once the
// last one is full.
inline void TextStore::startLine(Blocks &v)
{
    if (&v == &blocks_ && lines_ >= MaxLines)
        outOfMemory();
    if (!v.empty() && !full(v.back())) {
        Block &b = v.back();
        reserveLines(b, Int64{b.lines} + 1);
        b.ends[b.lines++] = b.size;
    } else {
        reserveBlocks(v, 1);
        // Lines of a listing are alike, so the previous block tells how much the next takes.
        std::uint32_t guess = 256;
        if (!v.empty())
            guess = std::min<std::uint32_t>(limits_.bytes,
                                            std::max<std::uint32_t>(256, v.back().size + v.back().size / 16));
        Block b = makeBlock(guess, limits_.lines);
        b.lines = 1;
        b.ends[0] = 0;
        v.push_back(b);
        if (&v == &blocks_) {
            firstLine_.push_back(0);
            firstUnit_.push_back(0);
            firstByte_.push_back(0);
            dirtyFrom_ = std::min(dirtyFrom_, v.size() - 1);
        }
    }
    if (&v == &blocks_)
        ++lines_;
}

// Appends valid UTF-8 without line breaks to the last line of v.
inline void TextStore::appendToLast(Blocks &v, const char *p, size_t n)
{
    if (n == 0)
        return;
    Block &b = v.back();
    reserveText(b, Int64{b.size} + static_cast<Int64>(n));
    std::memcpy(b.text + b.size, p, n);
    b.size += static_cast<std::uint32_t>(n);
    b.ends[b.lines - 1] = b.size;
    const Int64 d = utf8::unitDeficit(p, n);
    b.deficit += d;
    if (&v == &blocks_) {
        bytes_ += static_cast<Int64>(n);
        deficit_ += d;
    }
}

// Whether any byte of w is a control character or not ASCII: high bits are set
// where a byte is at least 0x80 or, after the subtraction borrowed, below 0x20.
// A borrow only carries out of a byte that is itself below 0x20, so the test is
// exact as to whether there is one.
template <class Word> inline Word specialBytes(Word w)
{
    constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF; // 0x0101...
    return static_cast<Word>(((w - ones * 0x20) | w) & (ones * 0x80));
}

// Copies n bytes and tells whether they were printable ASCII (so without line
// breaks). Short lines, the listing's, take two overlapping word loads instead of a
// call to memcpy. Tabs and other control characters take the slow path.
[[gnu::always_inline]] inline bool TextStore::copyPlain(char *to, const char *from, size_t n)
{
    if (n >= 4 && n <= 16) {
        if (n >= 8) {
            std::uint64_t a, z;
            std::memcpy(&a, from, 8);
            std::memcpy(&z, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &z, 8);
            return !(specialBytes(a) | specialBytes(z));
        }
        std::uint32_t a, z;
        std::memcpy(&a, from, 4);
        std::memcpy(&z, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &z, 4);
        return !(specialBytes(a) | specialBytes(z));
    }
    if (n < 4) {
        unsigned special = 0;
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(from[i]);
            to[i] = static_cast<char>(c);
            special |= (c >= 0x80) | (c < 0x20);
        }
        return !special;
    }
    return copyPlainLong(to, from, n);
}

[[gnu::noinline]] inline bool TextStore::copyPlainLong(char *to, const char *from, size_t n)
{
    std::memcpy(to, from, n);
    std::uint64_t special = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, from + i, 8);
        special |= specialBytes(w);
    }
    std::uint64_t tail;
    std::memcpy(&tail, from + n - 8, 8); // n > 16: the last eight bytes, overlapping
    return !(special | specialBytes(tail));
}

inline bool TextStore::lastLineEmpty() const
{
    const Block &b = blocks_.back();
    return b.size == start(b, b.lines - 1);
}

// The listing's path: a copy into the last block and one more line end, nothing
// else. The bytes are checked as they are copied; a line that needs more (a line
// break, non-ASCII text, a full block) goes the slow way, the copy discarded.
[[gnu::always_inline]] inline bool TextStore::tryAppend(std::string_view s, Int64 &index)
{
    Block &b = blocks_.back();
    const size_t n = s.size();
    const std::uint32_t k = b.lines;
    if (b.size != start(b, k - 1) || n > b.capacity - b.size || k >= b.lineCapacity || k >= limits_.lines ||
        b.size + n > limits_.bytes || lines_ >= MaxLines || !copyPlain(b.text + b.size, s.data(), n))
        return false;
    b.size += static_cast<std::uint32_t>(n);
    b.ends[k - 1] = b.size;
    b.ends[k] = b.size;
    b.lines = k + 1;
    bytes_ += static_cast<Int64>(n);
    index = lines_ - 1; // the line that was the empty last one
    ++lines_;
    return true;
}

[[gnu::always_inline]] inline void TextStore::addLine(std::string_view s)
{
    Int64 index;
    if (!tryAppend(s, index))
        addLineSlow(s);
}

[[gnu::noinline]] inline void TextStore::addLineSlow(std::string_view s)
{
    std::string cleaned;
    if (!utf8::isClean(s)) {
        cleaned = utf8::clean(s);
        s = cleaned;
    }
    const Mark before = mark();
    try {
        if (!lastLineEmpty())
            startLine(blocks_);
        for (;;) {
            const size_t nl = s.find('\n');
            const std::string_view piece = s.substr(0, nl);
            appendToLast(blocks_, piece.data(), piece.size());
            startLine(blocks_);
            if (nl == std::string_view::npos)
                break;
            s.remove_prefix(nl + 1);
        }
    } catch (...) {
        truncate(before);
        throw;
    }
}

inline void TextStore::ensurePrefix() const noexcept
{
    const size_t n = blocks_.size();
    if (dirtyFrom_ >= n)
        return;
    size_t b = dirtyFrom_;
    Int64 line = 0, unit = 0, byte = 0;
    if (b > 0) {
        const Block &p = blocks_[b - 1];
        line = firstLine_[b - 1] + p.lines;
        unit = firstUnit_[b - 1] + (p.size - p.deficit) + p.lines;
        byte = firstByte_[b - 1] + p.size + p.lines;
    }
    for (; b < n; ++b) {
        const Block &k = blocks_[b];
        firstLine_[b] = line;
        firstUnit_[b] = unit;
        firstByte_[b] = byte;
        line += k.lines;
        unit += (k.size - k.deficit) + k.lines;
        byte += k.size + k.lines;
    }
    dirtyFrom_ = n;
}

inline TextStore::Where TextStore::locate(Int64 line) const noexcept
{
    ensurePrefix();
    line = std::clamp<Int64>(line, 0, lines_ - 1);
    const auto it = std::upper_bound(firstLine_.begin(), firstLine_.end(), line);
    const auto b = static_cast<size_t>(it - firstLine_.begin()) - 1;
    return {b, static_cast<std::uint32_t>(line - firstLine_[b])};
}

inline std::string_view TextStore::line(Int64 index) const
{
    const Where w = locate(index);
    const Block &b = blocks_[w.block];
    const std::uint32_t s = start(b, w.line);
    return {b.text + s, b.ends[w.line] - s};
}

inline TextStore::Pos TextStore::clamp(Pos p) const
{
    p.line = std::clamp<Int64>(p.line, 0, lines_ - 1);
    p.column = std::clamp<Int64>(p.column, 0, lineLength(p.line));
    return p;
}

inline Int64 TextStore::byteOffset(Pos p) const
{
    p = clamp(p);
    const Where w = locate(p.line);
    return firstByte_[w.block] + start(blocks_[w.block], w.line) + w.line + p.column;
}

inline Int64 TextStore::utf16Offset(Pos p) const
{
    p = clamp(p);
    const Where w = locate(p.line);
    const Block &b = blocks_[w.block];
    const std::uint32_t s = start(b, w.line);
    // A block of ASCII has as many units as bytes; others are counted (one block at most).
    const Int64 before = b.deficit == 0 ? s : utf8::utf16Units(b.text, s);
    const std::string_view ln(b.text + s, b.ends[w.line] - s);
    return firstUnit_[w.block] + before + w.line + utf8::unitOfByte(ln, static_cast<size_t>(p.column));
}

inline TextStore::Pos TextStore::posAtUtf16(Int64 offset) const
{
    ensurePrefix();
    offset = std::clamp<Int64>(offset, 0, utf16Count());
    const auto it = std::upper_bound(firstUnit_.begin(), firstUnit_.end(), offset);
    const auto bi = static_cast<size_t>(it - firstUnit_.begin()) - 1;
    const Block &b = blocks_[bi];
    Int64 r = offset - firstUnit_[bi]; // units into the block, one per line break
    std::uint32_t k = 0;
    if (b.deficit == 0) {
        // Line k spans [start(k) + k, ends[k] + k]: the first k with ends[k] + k >= r.
        std::uint32_t lo = 0, hi = b.lines - 1;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (Int64{b.ends[mid]} + mid >= r)
                hi = mid;
            else
                lo = mid + 1;
        }
        k = lo;
        return {firstLine_[bi] + k, r - k - start(b, k)};
    }
    for (;; ++k) {
        const std::uint32_t s = start(b, k);
        const Int64 u = utf8::utf16Units(b.text + s, b.ends[k] - s);
        if (r <= u || k + 1 == b.lines) {
            const std::string_view ln(b.text + s, b.ends[k] - s);
            return {firstLine_[bi] + k, static_cast<Int64>(utf8::byteOfUnit(ln, r))};
        }
        r -= u + 1;
    }
}

inline TextStore::Pos TextStore::insert(Pos p, std::string_view text)
{
    std::string cleaned;
    if (!utf8::isClean(text)) {
        cleaned = utf8::clean(text);
        text = cleaned;
    }
    p = clamp(p);
    if (text.empty())
        return p;
    const auto breaks = static_cast<Int64>(std::count(text.begin(), text.end(), '\n'));
    if (breaks > MaxLines - lines_)
        outOfMemory();
    const Where w = locate(p.line);
    const size_t bi = w.block;
    Block &b = blocks_[bi];
    const std::uint32_t off = start(b, w.line) + static_cast<std::uint32_t>(p.column);
    const Int64 added = static_cast<Int64>(text.size()) - breaks; // bytes, line breaks are not kept
    const size_t lastBreak = text.rfind('\n');
    const Pos result = breaks == 0 ? Pos{p.line, p.column + static_cast<Int64>(text.size())}
                                   : Pos{p.line + breaks, static_cast<Int64>(text.size() - lastBreak - 1)};

    if (breaks > 0 &&
        (b.lines + breaks > 2 * Int64{limits_.lines} || b.size + added > 2 * Int64{limits_.bytes})) {
        insertRebuilding(bi, w.line, off, text, breaks);
        return result;
    }

    // In place: open a gap at off, copy the pieces in, and shift the line ends after.
    reserveText(b, Int64{b.size} + added);
    reserveLines(b, Int64{b.lines} + breaks);
    const auto add = static_cast<std::uint32_t>(added);
    const auto m = static_cast<std::uint32_t>(breaks);
    std::memmove(b.text + off + add, b.text + off, b.size - off);
    for (std::uint32_t j = b.lines; j-- > w.line;)
        b.ends[j + m] = b.ends[j] + add;
    std::uint32_t at = off, k = w.line;
    for (std::string_view rest = text;;) {
        const size_t nl = rest.find('\n');
        const std::string_view piece = rest.substr(0, nl);
        std::memcpy(b.text + at, piece.data(), piece.size());
        at += static_cast<std::uint32_t>(piece.size());
        if (nl == std::string_view::npos)
            break;
        b.ends[k++] = at;
        rest.remove_prefix(nl + 1);
    }
    const Int64 deficit = utf8::unitDeficit(text.data(), text.size());
    b.size += add;
    b.lines += m;
    b.deficit += deficit;
    lines_ += breaks;
    bytes_ += added;
    deficit_ += deficit;
    touched(bi);
    splitIfBig(bi);
    return result;
}

// A large paste: the pasted lines and the rest of the block go into new blocks of
// the usual size, built aside first so that a failure changes nothing.
inline void TextStore::insertRebuilding(size_t bi, std::uint32_t k, std::uint32_t off, std::string_view text,
                                        Int64 breaks)
{
    Blocks built;
    auto freeBuilt = [&] {
        for (Block &x : built)
            freeBlock(x);
    };
    const size_t firstBreak = text.find('\n');
    const std::string_view head = text.substr(0, firstBreak);
    try {
        const Block &b = blocks_[bi];
        std::string_view rest = text.substr(firstBreak + 1);
        startLine(built);
        for (;;) {
            const size_t nl = rest.find('\n');
            const std::string_view piece = rest.substr(0, nl);
            appendToLast(built, piece.data(), piece.size());
            if (nl == std::string_view::npos)
                break;
            startLine(built);
            rest.remove_prefix(nl + 1);
        }
        // The tail of the line the text went into, then the lines after it.
        appendToLast(built, b.text + off, b.ends[k] - off);
        for (std::uint32_t j = k + 1; j < b.lines; ++j) {
            startLine(built);
            appendToLast(built, b.text + start(b, j), b.ends[j] - start(b, j));
        }
        reserveText(blocks_[bi], Int64{off} + static_cast<Int64>(head.size()));
        reserveBlocks(blocks_, built.size());
    } catch (...) {
        freeBuilt();
        throw;
    }
    Block &b = blocks_[bi];
    Int64 oldDeficit = b.deficit, newDeficit = 0;
    Int64 oldBytes = b.size, newBytes = 0;
    b.deficit -= utf8::unitDeficit(b.text + off, b.size - off);
    std::memcpy(b.text + off, head.data(), head.size());
    b.size = off + static_cast<std::uint32_t>(head.size());
    b.lines = k + 1;
    b.ends[k] = b.size;
    b.deficit += utf8::unitDeficit(head.data(), head.size());
    newDeficit += b.deficit;
    newBytes += b.size;
    for (const Block &x : built) {
        newDeficit += x.deficit;
        newBytes += x.size;
    }
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi + 1), built.begin(), built.end());
    firstLine_.resize(blocks_.size());
    firstUnit_.resize(blocks_.size());
    firstByte_.resize(blocks_.size());
    lines_ += breaks;
    bytes_ += newBytes - oldBytes;
    deficit_ += newDeficit - oldDeficit;
    touched(bi);
}

// Halves a block that edits have made much bigger than the rest. Only tidiness:
// when memory is short it stays as it is.
inline void TextStore::splitIfBig(size_t bi) noexcept
{
    const Block &b = blocks_[bi];
    if (b.lines < 2 || (b.lines <= limits_.lines && b.size <= limits_.bytes))
        return;
    std::uint32_t h = b.lines / 2;
    if (b.lines <= limits_.lines) {
        // Too many bytes: cut where half of them lie.
        h = static_cast<std::uint32_t>(std::upper_bound(b.ends, b.ends + b.lines, b.size / 2) - b.ends);
        h = std::clamp<std::uint32_t>(h, 1, b.lines - 1);
    }
    const std::uint32_t base = start(b, h);
    const std::uint32_t bytes = b.size - base;
    const std::uint32_t lines = b.lines - h;
    Block c;
    try {
        reserveBlocks(blocks_, 1); // may move the blocks
        c = makeBlock(bytes, lines);
    } catch (...) {
        return;
    }
    Block &s = blocks_[bi];
    std::memcpy(c.text, s.text + base, bytes);
    for (std::uint32_t j = 0; j < lines; ++j)
        c.ends[j] = s.ends[h + j] - base;
    c.size = bytes;
    c.lines = lines;
    c.deficit = utf8::unitDeficit(c.text, c.size);
    s.size = base;
    s.lines = h;
    s.deficit -= c.deficit;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi + 1), c);
    firstLine_.resize(blocks_.size());
    firstUnit_.resize(blocks_.size());
    firstByte_.resize(blocks_.size());
    touched(bi);
}

// Joins a block with a neighbour when both together are no bigger than one block,
// so that deletions do not leave many small ones. Only tidiness, like splitting.
inline void TextStore::mergeIfSmall(size_t bi) noexcept
{
    auto fits = [this](const Block &a, const Block &c) {
        return a.lines + c.lines <= limits_.lines && Int64{a.size} + c.size <= limits_.bytes;
    };
    for (int side = 0; side < 2; ++side) {
        if (side == 1 && bi == 0)
            break;
        const size_t a = side == 0 ? bi : bi - 1;
        if (a + 1 >= blocks_.size())
            continue;
        Block &x = blocks_[a];
        Block &y = blocks_[a + 1];
        if (!fits(x, y))
            continue;
        try {
            reserveText(x, Int64{x.size} + y.size);
            reserveLines(x, Int64{x.lines} + y.lines);
        } catch (...) {
            return;
        }
        std::memcpy(x.text + x.size, y.text, y.size);
        for (std::uint32_t j = 0; j < y.lines; ++j)
            x.ends[x.lines + j] = y.ends[j] + x.size;
        x.size += y.size;
        x.lines += y.lines;
        x.deficit += y.deficit;
        freeBlock(y);
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(a + 1));
        firstLine_.resize(blocks_.size());
        firstUnit_.resize(blocks_.size());
        firstByte_.resize(blocks_.size());
        dirtyFrom_ = std::min(dirtyFrom_, a + 1);
        return;
    }
}

inline void TextStore::eraseBlocks(size_t from, size_t to) noexcept
{
    if (from >= to)
        return;
    for (size_t i = from; i < to; ++i)
        freeBlock(blocks_[i]);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(to));
    firstLine_.resize(blocks_.size());
    firstUnit_.resize(blocks_.size());
    firstByte_.resize(blocks_.size());
    dirtyFrom_ = std::min(dirtyFrom_, from);
}

inline void TextStore::remove(Pos from, Pos to)
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    const Where w1 = locate(from.line);
    const Where w2 = locate(to.line);
    const std::uint32_t o1 = start(blocks_[w1.block], w1.line) + static_cast<std::uint32_t>(from.column);
    const std::uint32_t o2 = start(blocks_[w2.block], w2.line) + static_cast<std::uint32_t>(to.column);

    if (w1.block == w2.block) {
        Block &b = blocks_[w1.block];
        const std::uint32_t d = o2 - o1;
        const std::uint32_t gone = w2.line - w1.line;
        const Int64 deficit = utf8::unitDeficit(b.text + o1, d);
        std::memmove(b.text + o1, b.text + o2, b.size - o2);
        for (std::uint32_t j = w2.line; j < b.lines; ++j)
            b.ends[j - gone] = b.ends[j] - d;
        b.size -= d;
        b.lines -= gone;
        b.deficit -= deficit;
        lines_ -= gone;
        bytes_ -= d;
        deficit_ -= deficit;
        touched(w1.block);
        mergeIfSmall(w1.block);
        return;
    }

    // Across blocks: the first block keeps what is before `from` and takes the rest
    // of `to`'s line; the last keeps the lines after it; those between go.
    Block &b1 = blocks_[w1.block];
    Block &b2 = blocks_[w2.block];
    const std::uint32_t tail = b2.ends[w2.line] - o2;
    reserveText(b1, Int64{o1} + tail); // the only allocation; before anything changes
    Int64 oldBytes = 0, oldDeficit = 0;
    for (size_t i = w1.block; i <= w2.block; ++i) {
        oldBytes += blocks_[i].size;
        oldDeficit += blocks_[i].deficit;
    }
    b1.deficit -= utf8::unitDeficit(b1.text + o1, b1.size - o1);
    std::memcpy(b1.text + o1, b2.text + o2, tail);
    b1.deficit += utf8::unitDeficit(b1.text + o1, tail);
    b1.size = o1 + tail;
    b1.lines = w1.line + 1;
    b1.ends[w1.line] = b1.size;

    const std::uint32_t cut = b2.ends[w2.line];
    b2.deficit -= utf8::unitDeficit(b2.text, cut);
    std::memmove(b2.text, b2.text + cut, b2.size - cut);
    for (std::uint32_t j = w2.line + 1; j < b2.lines; ++j)
        b2.ends[j - w2.line - 1] = b2.ends[j] - cut;
    b2.size -= cut;
    b2.lines -= w2.line + 1;

    const size_t eraseTo = b2.lines == 0 ? w2.block + 1 : w2.block;
    Int64 newBytes = b1.size, newDeficit = b1.deficit;
    if (b2.lines > 0) {
        newBytes += b2.size;
        newDeficit += b2.deficit;
    }
    eraseBlocks(w1.block + 1, eraseTo);
    lines_ -= to.line - from.line;
    bytes_ += newBytes - oldBytes;
    deficit_ += newDeficit - oldDeficit;
    touched(w1.block);
    mergeIfSmall(w1.block);
}

inline void TextStore::clear() noexcept
{
    eraseBlocks(1, blocks_.size());
    Block &b = blocks_[0];
    b.size = 0;
    b.lines = 1;
    b.ends[0] = 0;
    b.deficit = 0;
    lines_ = 1;
    bytes_ = deficit_ = 0;
    dirtyFrom_ = 1;
}

inline void TextStore::truncate(Mark m) noexcept
{
    m.lines = std::clamp<Int64>(m.lines, 1, lines_);
    const Where w = locate(m.lines - 1);
    for (size_t i = w.block + 1; i < blocks_.size(); ++i) {
        bytes_ -= blocks_[i].size;
        deficit_ -= blocks_[i].deficit;
    }
    eraseBlocks(w.block + 1, blocks_.size());
    Block &b = blocks_[w.block];
    const std::uint32_t s = start(b, w.line);
    const std::uint32_t keep =
        s + static_cast<std::uint32_t>(std::clamp<Int64>(m.lastLineBytes, 0, b.size - s));
    const Int64 deficit = utf8::unitDeficit(b.text + keep, b.size - keep);
    bytes_ -= b.size - keep;
    deficit_ -= deficit;
    b.deficit -= deficit;
    b.size = keep;
    b.lines = w.line + 1;
    b.ends[w.line] = keep;
    lines_ = m.lines;
    touched(w.block);
}

// Calls fn(piece, lineBreakFollows) for the text between two places, line by line,
// walking the blocks in order.
template <class Fn> void TextStore::forEachPiece(Pos from, Pos to, Fn &&fn) const
{
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    Where w = locate(from.line);
    for (Int64 line = from.line; line <= to.line; ++line) {
        const Block &b = blocks_[w.block];
        const std::uint32_t s = start(b, w.line);
        std::string_view ln(b.text + s, b.ends[w.line] - s);
        if (line == to.line)
            ln = ln.substr(0, static_cast<size_t>(to.column));
        if (line == from.line)
            ln.remove_prefix(static_cast<size_t>(from.column));
        fn(ln, line < to.line);
        if (++w.line == b.lines) {
            ++w.block;
            w.line = 0;
        }
    }
}

inline std::string TextStore::text(Pos from, Pos to) const
{
    std::string out;
    out.reserve(static_cast<size_t>(std::abs(byteOffset(to) - byteOffset(from))));
    forEachPiece(from, to, [&out](std::string_view piece, bool lineBreak) {
        out += piece;
        if (lineBreak)
            out += '\n';
    });
    return out;
}

} // namespace vcl
