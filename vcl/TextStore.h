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
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/SysUtils.h" // EOutOfMemory, which growth throws
#include "vcl/Utf8.h"     // positions are UTF-8 byte offsets; users convert with these

namespace vcl {

// How big a block grows before the next line starts a new one. Tests use tiny
// blocks to exercise the edits that cross them.
// Blocks of up to 65535 bytes keep their line ends in 16 bits each (a listing's
// block takes about 14,000 lines); more bytes than that make every block's ends
// 32 bits.
struct TextStoreLimits {
    std::uint32_t lines = 16384;
    std::uint32_t bytes = 65535;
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
    // addLine for each of `count` lines in turn, their texts one after another in
    // `text`, lengths[i] bytes each: a listing's lines gathered, appended a block at
    // a time. On failure the lines before the one that failed stay added, and
    // *added, when given, says how many they are.
    void addLines(const char *text, const std::uint8_t *lengths, size_t count, size_t *added = nullptr);
    // Inserts text (which may hold line breaks) at p; returns the end of the insertion.
    // On failure nothing changes. A large one hands over to the work hook now and
    // then, which may stop it by throwing, and nothing changes then either.
    Pos insert(Pos p, std::string_view text);
    // Removes the text between two places, in either order. On failure nothing changes.
    void remove(Pos from, Pos to);
    // Replaces the text between from and to (from first) with text, inserting before
    // removing so that when memory runs out the old text is still there; returns the
    // end of the new text. On failure nothing changes, unless taking the new text out
    // again failed too: then both stay and *spoilt is set, since places taken in the
    // old text no longer match.
    Pos replace(Pos from, Pos to, std::string_view text, bool *spoilt = nullptr);
    // Back to one empty line; keeps the first block's buffers.
    void clear() noexcept;
    // Says that about `more` lines are coming (a listing knows its count), so that a
    // text that can never fit fails at once, or as soon as the lines so far show
    // what each takes, not once memory has run out. Throws EOutOfMemory, changing
    // nothing, when even empty lines would not fit; nought or less forgets it.
    void expectLines(Int64 more);
    Int64 expectedLines() const { return expected_; }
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

    // Copies n bytes and tells whether they were all printable ASCII (so without
    // line breaks), which lines take the quick way.
    static bool copyPlain(char *to, const char *from, size_t n);
    // The same into a buffer with room for eight bytes past the copy, which lets a
    // line of up to eight bytes go as one word.
    static bool copyPlainWithRoom(char *to, const char *from, size_t n);

    // Bytes of buffers held; growth past the limit fails as if memory had run out.
    Int64 allocatedBytes() const { return allocated_; }
    Int64 capacityLimit() const { return capacityLimit_; }
    void setCapacityLimit(Int64 limit) { capacityLimit_ = limit; }
    Limits limits() const { return limits_; }
    size_t blockCount() const { return blocks_.size(); }

private:
    struct Block {
        char *text = nullptr;
        // ends[k]: offset just past line k; the last is size. 16 bits each while the
        // block's text stays within 65535 bytes (a line end then costs two bytes), 32
        // once it grows past.
        void *ends = nullptr;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        std::uint32_t lines = 0;
        std::uint32_t lineCapacity = 0;
        Int64 deficit = 0; // bytes less UTF-16 units: nought for ASCII, which appends leave alone
        bool wide = false;
    };
    using Blocks = std::vector<Block>;
    static constexpr std::uint32_t NarrowMost = 0xFFFF;

    static std::uint32_t endAt(const Block &b, std::uint32_t k)
    {
        return b.wide ? static_cast<const std::uint32_t *>(b.ends)[k]
                      : static_cast<const std::uint16_t *>(b.ends)[k];
    }
    static void setEnd(Block &b, std::uint32_t k, std::uint32_t v)
    {
        if (b.wide)
            static_cast<std::uint32_t *>(b.ends)[k] = v;
        else
            static_cast<std::uint16_t *>(b.ends)[k] = static_cast<std::uint16_t>(v);
    }
    static size_t endBytes(const Block &b) { return b.wide ? 4 : 2; }
    static std::uint32_t start(const Block &b, std::uint32_t k) { return k ? endAt(b, k - 1) : 0; }
    [[noreturn]] static void outOfMemory();
    static bool copyPlainLong(char *to, const char *from, size_t n);

    void *reallocate(void *p, size_t oldBytes, size_t newBytes);
    Int64 expectedBytes() const;
    Block makeBlock(std::uint32_t textCapacity, std::uint32_t lineCapacity);
    void freeBlock(Block &b) noexcept;
    void freeBlocks(size_t from, size_t to) noexcept;
    void reserveText(Block &b, Int64 needed);
    void reserveLines(Block &b, Int64 needed);
    void widen(Block &b);
    void appendBlock(Blocks &v);
    bool full(const Block &b) const { return b.lines >= limits_.lines || b.size >= limits_.bytes; }
    void reserveBlocks(Blocks &v, size_t extra);
    void startLine(Blocks &v);
    void appendToLast(Blocks &v, const char *p, size_t n);
    void addLineSlow(std::string_view s);
    // An insertion from this size on is built aside a piece at a time (insertLarge):
    // the work hook has its turns, and may stop it with nothing changed.
    static constexpr size_t kLargeInsert = size_t{1} << 20;
    Pos insertLarge(Pos p, std::string_view text);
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
    Int64 expected_ = 0;                      // lines expected in all, see expectLines()
};

// Lines gathered before they go into a store a few thousand at a time: a listing's
// short plain lines, for which going in one at a time, the bookkeeping would cost
// more than the copy.
class LineStage {
public:
    static constexpr size_t Lines = 4096;
    static constexpr size_t Most = 16; // bytes of a line gathered

    // Gathering starts afresh, dropping what was gathered; without the room for it
    // (it is taken the first time) nothing is gathered and every line goes on alone.
    void start() noexcept;
    void stop() noexcept
    {
        at_ = nullptr;
        count_ = 0;
    }
    // Gathers s if it is short and plain and there is room; false, nothing gathered,
    // when it is not.
    bool tryAdd(std::string_view s);
    size_t count() const { return count_; }
    std::string_view line(size_t k) const;
    // The gathered lines into the store, in order, and the stage empty again. On
    // failure the store throws as addLines does, and the stage keeps the lines that
    // did not go in, for another try.
    void flushInto(TextStore &store);

private:
    struct Buffer {
        char text[Lines * Most + 8]; // room past every line for a word's store
        std::uint8_t lengths[Lines];
    };
    std::unique_ptr<Buffer> buffer_;
    char *at_ = nullptr; // where the next line goes; none while not gathering
    size_t count_ = 0;
};

// ---------------------------------------------------------------------------------
// The listing's fast path, inline so that an Add of a short plain line costs a copy;
// everything else is in TextStore.cpp.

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

// Under AddressSanitizer a line is never read past its end, even within its page.
#if defined(__SANITIZE_ADDRESS__)
#define ZERKOL_CHECKS_EVERY_READ
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZERKOL_CHECKS_EVERY_READ
#endif
#endif

// A line of one to eight bytes, the listing's, is read as one word where that stays
// within its page: a line built on the stack was just written as a word, and reading
// it back in smaller pieces would wait for that write to land.
[[gnu::always_inline]] inline bool TextStore::copyPlainWithRoom(char *to, const char *from, size_t n)
{
#ifndef ZERKOL_CHECKS_EVERY_READ
    if (n - 1 < 8 && (reinterpret_cast<std::uintptr_t>(from) & 4095) <= 4096 - 8) {
        std::uint64_t w;
        std::memcpy(&w, from, 8);
        std::memcpy(to, &w, 8);
        const std::uint64_t keep = ~std::uint64_t{0} >> (64 - 8 * n);
        return !specialBytes((w & keep) | (0x2020202020202020u & ~keep));
    }
#endif
    return copyPlain(to, from, n);
}

[[gnu::always_inline]] inline bool LineStage::tryAdd(std::string_view s)
{
    const size_t n = s.size();
    if (!at_ || n > Most || count_ >= Lines || !TextStore::copyPlainWithRoom(at_, s.data(), n))
        return false;
    buffer_->lengths[count_++] = static_cast<std::uint8_t>(n);
    at_ += n;
    return true;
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
    setEnd(b, k - 1, b.size);
    setEnd(b, k, b.size);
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
        std::string_view ln(b.text + s, endAt(b, w.line) - s);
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

} // namespace vcl
