#include "vcl/TextStore.h"

#include <cstdlib>
#include <new>

#include "vcl/Platform.h"

namespace vcl {

namespace {

// Buffers from here up are whole pages from the system, and go back to it when
// freed: the allocator would keep a freed listing's blocks for itself, and the
// program would hold the most it ever held. Untouched room in them costs nothing.
constexpr size_t kPagedBytes = 16 * 1024;
constexpr size_t kPageBytes = 4096;

size_t roundedCapacity(size_t bytes)
{
    return bytes >= kPagedBytes ? (bytes + kPageBytes - 1) & ~(kPageBytes - 1) : bytes;
}

void *resizeBuffer(void *p, size_t oldBytes, size_t newBytes)
{
    if (newBytes < kPagedBytes)
        return std::realloc(p, newBytes); // buffers only grow, so p is the allocator's
    if (oldBytes >= kPagedBytes)
        return os::ResizePages(p, oldBytes, newBytes);
    void *q = os::AllocatePages(newBytes);
    if (q && oldBytes > 0) {
        std::memcpy(q, p, oldBytes);
        std::free(p);
    }
    return q;
}

void freeBuffer(void *p, size_t bytes) noexcept
{
    if (bytes >= kPagedBytes)
        os::FreePages(p, bytes);
    else
        std::free(p);
}

} // namespace

void TextStore::outOfMemory()
{
    throw EOutOfMemory("Out of memory while growing the list");
}

TextStore::TextStore(Limits limits, Int64 capacityLimit) : limits_(limits), capacityLimit_(capacityLimit)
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
    setEnd(b, 0, 0);
    blocks_.push_back(b);
    firstLine_.push_back(0);
    firstUnit_.push_back(0);
    firstByte_.push_back(0);
    dirtyFrom_ = 1;
    lines_ = 1;
}

TextStore::~TextStore()
{
    freeBlocks(0, blocks_.size());
}

TextStore::TextStore(TextStore &&o) noexcept
    : limits_(o.limits_), blocks_(std::move(o.blocks_)), firstLine_(std::move(o.firstLine_)),
      firstUnit_(std::move(o.firstUnit_)), firstByte_(std::move(o.firstByte_)), dirtyFrom_(o.dirtyFrom_),
      lines_(o.lines_), bytes_(o.bytes_), deficit_(o.deficit_), allocated_(o.allocated_),
      capacityLimit_(o.capacityLimit_), nextSystemCheck_(o.nextSystemCheck_), expected_(o.expected_)
{
    o.blocks_.clear();
    o.lines_ = o.bytes_ = o.deficit_ = o.allocated_ = 0;
}

TextStore &TextStore::operator=(TextStore &&o) noexcept
{
    if (this != &o) {
        freeBlocks(0, blocks_.size());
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
        expected_ = o.expected_;
        o.blocks_.clear();
        o.lines_ = o.bytes_ = o.deficit_ = o.allocated_ = 0;
    }
    return *this;
}

// Every buffer goes through here. The blocks are small, so the system is asked
// ahead rather than per block: each time another 32 MB has been taken, the next
// 32 MB must be there (MemoryAvailableFor keeps the program's own headroom on top),
// which keeps a listing from running into the overcommit killer. A single large
// growth asks for itself. While more lines are expected, what the lines so far took
// each, times the lines still to come, must be there too.
void *TextStore::reallocate(void *p, size_t oldBytes, size_t newBytes)
{
    constexpr Int64 step = Int64{32} << 20;
    const Int64 growth = static_cast<Int64>(newBytes) - static_cast<Int64>(oldBytes);
    if (growth > 0) {
        if (growth > capacityLimit_ - allocated_)
            outOfMemory();
        const Int64 rest = expectedBytes();
        if (rest > capacityLimit_ - allocated_ - growth)
            outOfMemory();
        if (growth >= step || allocated_ + growth >= nextSystemCheck_) {
            if (!MemoryAvailableFor(std::max(growth, step) + rest))
                outOfMemory();
            nextSystemCheck_ = allocated_ + growth + step;
        }
    }
    void *q = resizeBuffer(p, oldBytes, newBytes);
    if (!q)
        outOfMemory();
    allocated_ += growth;
    return q;
}

// What the expected lines still to come will take, judged by the text and line
// ends of the lines so far, once there are enough of them to tell; buffers are
// allocated ahead, so what they hold says less than what they take, never more.
Int64 TextStore::expectedBytes() const
{
    constexpr Int64 enough = 4096;
    if (expected_ <= lines_ || lines_ < enough)
        return 0;
    const double perLine = static_cast<double>(bytes_) / static_cast<double>(lines_) + 2;
    const double rest = perLine * static_cast<double>(expected_ - lines_);
    return rest >= 0x1p62 ? Int64{1} << 62 : static_cast<Int64>(rest);
}

void TextStore::expectLines(Int64 more)
{
    if (more <= 0) {
        expected_ = 0;
        return;
    }
    // Each line takes at least its end, two bytes; a text past MaxLines is refused
    // however it is made.
    if (more > MaxLines - lines_ || 2 * more > capacityLimit_ - allocated_ || !MemoryAvailableFor(2 * more))
        outOfMemory();
    expected_ = lines_ + more;
}

TextStore::Block TextStore::makeBlock(std::uint32_t textCapacity, std::uint32_t lineCapacity)
{
    Block b;
    b.wide = limits_.bytes > NarrowMost || textCapacity > NarrowMost;
    const size_t textBytes = roundedCapacity(std::max<std::uint32_t>(textCapacity, 16));
    const size_t endsBytes = roundedCapacity(std::max<std::uint32_t>(lineCapacity, 1) * endBytes(b));
    b.text = static_cast<char *>(reallocate(nullptr, 0, textBytes));
    try {
        b.ends = reallocate(nullptr, 0, endsBytes);
    } catch (...) {
        freeBuffer(b.text, textBytes);
        allocated_ -= static_cast<Int64>(textBytes);
        throw;
    }
    b.capacity = static_cast<std::uint32_t>(textBytes);
    b.lineCapacity = static_cast<std::uint32_t>(endsBytes / endBytes(b));
    return b;
}

void TextStore::freeBlock(Block &b) noexcept
{
    const size_t endsBytes = size_t{b.lineCapacity} * endBytes(b);
    if (b.text)
        freeBuffer(b.text, b.capacity);
    if (b.ends)
        freeBuffer(b.ends, endsBytes);
    allocated_ -= Int64{b.capacity} + static_cast<Int64>(endsBytes);
    b = Block{};
}

// Frees blocks [from, to) of blocks_. A listing's thousands of buffers mostly lie
// side by side, and the system takes such runs back in one call each.
void TextStore::freeBlocks(size_t from, size_t to) noexcept
{
    std::vector<os::PageSpan> pages;
    try {
        pages.reserve(2 * (to - from));
    } catch (...) {
        for (size_t i = from; i < to; ++i)
            freeBlock(blocks_[i]); // one by one, then
        return;
    }
    for (size_t i = from; i < to; ++i) {
        Block &b = blocks_[i];
        const size_t endsBytes = size_t{b.lineCapacity} * endBytes(b);
        for (const os::PageSpan p : {os::PageSpan{b.text, b.capacity}, os::PageSpan{b.ends, endsBytes}}) {
            if (p.bytes >= kPagedBytes)
                pages.push_back(p);
            else
                std::free(p.pages);
        }
        allocated_ -= Int64{b.capacity} + static_cast<Int64>(endsBytes);
        b = Block{};
    }
    os::FreeManyPages(pages.data(), pages.size());
}

void TextStore::reserveText(Block &b, Int64 needed)
{
    if (needed <= b.capacity)
        return;
    constexpr Int64 most = std::numeric_limits<std::uint32_t>::max();
    if (needed > most)
        outOfMemory(); // one block, and so one line, stays below 4 GB
    if (needed > NarrowMost && !b.wide)
        widen(b);
    const Int64 wanted =
        std::min(most, static_cast<Int64>(roundedCapacity(std::max(needed, Int64{b.capacity} * 2))));
    b.text = static_cast<char *>(reallocate(b.text, b.capacity, static_cast<size_t>(wanted)));
    b.capacity = static_cast<std::uint32_t>(wanted);
}

void TextStore::reserveLines(Block &b, Int64 needed)
{
    if (needed <= b.lineCapacity)
        return;
    const Int64 wanted = std::max(needed, Int64{b.lineCapacity} * 2);
    if (wanted > std::numeric_limits<std::uint32_t>::max())
        outOfMemory();
    const size_t bytes = roundedCapacity(static_cast<size_t>(wanted) * endBytes(b));
    b.ends = reallocate(b.ends, b.lineCapacity * endBytes(b), bytes);
    b.lineCapacity = static_cast<std::uint32_t>(bytes / endBytes(b));
}

// The block's line ends from 16 bits to 32, before its text grows past 65535 bytes.
// On failure nothing changes.
void TextStore::widen(Block &b)
{
    const size_t oldBytes = size_t{b.lineCapacity} * 2;
    const size_t bytes = roundedCapacity(size_t{b.lineCapacity} * 4);
    auto *ends = static_cast<std::uint32_t *>(reallocate(nullptr, 0, bytes));
    const auto *narrow = static_cast<const std::uint16_t *>(b.ends);
    for (std::uint32_t k = 0; k < b.lines; ++k)
        ends[k] = narrow[k];
    freeBuffer(b.ends, oldBytes);
    allocated_ -= static_cast<Int64>(oldBytes);
    b.ends = ends;
    b.wide = true;
    b.lineCapacity = static_cast<std::uint32_t>(bytes / 4);
}

// Room for `extra` more blocks in v (and in the per-block tables when v is ours),
// growing geometrically.
void TextStore::reserveBlocks(Blocks &v, size_t extra)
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
void TextStore::startLine(Blocks &v)
{
    if (&v == &blocks_ && lines_ >= MaxLines)
        outOfMemory();
    if (!v.empty() && !full(v.back())) {
        Block &b = v.back();
        reserveLines(b, Int64{b.lines} + 1);
        setEnd(b, b.lines++, b.size);
    } else {
        appendBlock(v);
    }
    if (&v == &blocks_)
        ++lines_;
}

// A new last block of v holding one empty line.
void TextStore::appendBlock(Blocks &v)
{
    reserveBlocks(v, 1);
    // Lines of a listing are alike, so the previous block tells how much the next takes.
    std::uint32_t guess = 256;
    if (!v.empty())
        guess = std::min<std::uint32_t>(limits_.bytes,
                                        std::max<std::uint32_t>(256, v.back().size + v.back().size / 16));
    Block b = makeBlock(guess, limits_.lines);
    // A listing with at least as many lines still to come as the last block took
    // fills this one: its text pages are taken at once.
    if (&v == &blocks_ && v.size() > 1 && expected_ - lines_ >= Int64{v.back().lines} &&
        b.capacity >= kPagedBytes)
        os::PreparePages(b.text, b.capacity);
    b.lines = 1;
    setEnd(b, 0, 0);
    v.push_back(b);
    if (&v == &blocks_) {
        firstLine_.push_back(0);
        firstUnit_.push_back(0);
        firstByte_.push_back(0);
        dirtyFrom_ = std::min(dirtyFrom_, v.size() - 1);
    }
}

// Appends valid UTF-8 without line breaks to the last line of v.
void TextStore::appendToLast(Blocks &v, const char *p, size_t n)
{
    if (n == 0)
        return;
    {
        // A line just started that would take a block of 16-bit ends past 65535
        // bytes starts the next block instead.
        Block &last = v.back();
        if (!last.wide && last.size + n > NarrowMost && last.lines > 1 &&
            start(last, last.lines - 1) == last.size) {
            --last.lines;
            try {
                appendBlock(v);
            } catch (...) {
                ++v.back().lines;
                throw;
            }
        }
    }
    Block &b = v.back();
    reserveText(b, Int64{b.size} + static_cast<Int64>(n));
    std::memcpy(b.text + b.size, p, n);
    b.size += static_cast<std::uint32_t>(n);
    setEnd(b, b.lines - 1, b.size);
    const Int64 d = utf8::unitDeficit(p, n);
    b.deficit += d;
    if (&v == &blocks_) {
        bytes_ += static_cast<Int64>(n);
        deficit_ += d;
    }
}

bool TextStore::copyPlainLong(char *to, const char *from, size_t n)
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

void TextStore::addLineSlow(std::string_view s)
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

void TextStore::addLines(const char *text, const std::uint8_t *lengths, size_t count, size_t *added)
{
    size_t total = 0;
    for (size_t k = 0; k < count; ++k)
        total += lengths[k];
    // Printable ASCII, the listing's, goes in whole runs of lines; anything else
    // line by line.
    std::uint64_t special = 0;
    size_t at = 0;
    for (; at + 8 <= total; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + at, 8);
        special |= specialBytes(w);
    }
    for (; at < total; ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        special |= (c >= 0x80) | (c < 0x20);
    }
    size_t i = 0;
    try {
        if (special) {
            for (; i < count; text += lengths[i++])
                addLine({text, lengths[i]});
        } else {
            while (i < count) {
                Block &b = blocks_.back();
                const std::uint32_t k = b.lines;
                const std::uint32_t byteEnd = std::min(b.capacity, limits_.bytes);
                const std::uint32_t lineEnd = std::min(b.lineCapacity, limits_.lines);
                if (b.wide || b.size != start(b, k - 1) || b.size >= byteEnd || k >= lineEnd ||
                    lines_ >= MaxLines) {
                    addLine({text, lengths[i]}); // a new block, or more room in this one
                    text += lengths[i++];
                    continue;
                }
                // As many lines as the block has room for, each put into the empty last line
                // and a new empty line started after it.
                const size_t most =
                    std::min<Int64>({Int64{lineEnd - k}, MaxLines - lines_, static_cast<Int64>(count - i)});
                auto *ends = static_cast<std::uint16_t *>(b.ends) + (k - 1);
                std::uint32_t size = b.size;
                size_t m = 0;
                for (; m < most && size + lengths[i + m] <= byteEnd; ++m) {
                    size += lengths[i + m];
                    ends[m] = static_cast<std::uint16_t>(size);
                }
                if (m == 0) {
                    addLine({text, lengths[i]});
                    text += lengths[i++];
                    continue;
                }
                ends[m] = static_cast<std::uint16_t>(size);
                std::memcpy(b.text + b.size, text, size - b.size);
                text += size - b.size;
                bytes_ += size - b.size;
                b.size = size;
                b.lines = k + static_cast<std::uint32_t>(m);
                lines_ += static_cast<Int64>(m);
                i += m;
            }
        }
    } catch (...) {
        if (added)
            *added = i; // the lines before it stay
        throw;
    }
    if (added)
        *added = count;
}

void TextStore::ensurePrefix() const noexcept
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

TextStore::Where TextStore::locate(Int64 line) const noexcept
{
    ensurePrefix();
    line = std::clamp<Int64>(line, 0, lines_ - 1);
    const auto it = std::upper_bound(firstLine_.begin(), firstLine_.end(), line);
    const auto b = static_cast<size_t>(it - firstLine_.begin()) - 1;
    return {b, static_cast<std::uint32_t>(line - firstLine_[b])};
}

std::string_view TextStore::line(Int64 index) const
{
    const Where w = locate(index);
    const Block &b = blocks_[w.block];
    const std::uint32_t s = start(b, w.line);
    return {b.text + s, endAt(b, w.line) - s};
}

TextStore::Pos TextStore::clamp(Pos p) const
{
    p.line = std::clamp<Int64>(p.line, 0, lines_ - 1);
    p.column = std::clamp<Int64>(p.column, 0, lineLength(p.line));
    return p;
}

Int64 TextStore::byteOffset(Pos p) const
{
    p = clamp(p);
    const Where w = locate(p.line);
    return firstByte_[w.block] + start(blocks_[w.block], w.line) + w.line + p.column;
}

Int64 TextStore::utf16Offset(Pos p) const
{
    p = clamp(p);
    const Where w = locate(p.line);
    const Block &b = blocks_[w.block];
    const std::uint32_t s = start(b, w.line);
    // A block of ASCII has as many units as bytes, however long its lines; others
    // are counted (one block at most).
    const Int64 before = b.deficit == 0 ? s : utf8::utf16Units(b.text, s);
    const std::string_view ln(b.text + s, endAt(b, w.line) - s);
    const Int64 within = b.deficit == 0 ? std::min<Int64>(p.column, static_cast<Int64>(ln.size()))
                                        : utf8::unitOfByte(ln, static_cast<size_t>(p.column));
    return firstUnit_[w.block] + before + w.line + within;
}

TextStore::Pos TextStore::posAtUtf16(Int64 offset) const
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
            if (Int64{endAt(b, mid)} + mid >= r)
                hi = mid;
            else
                lo = mid + 1;
        }
        k = lo;
        return {firstLine_[bi] + k, r - k - start(b, k)};
    }
    for (;; ++k) {
        const std::uint32_t s = start(b, k);
        const Int64 u = utf8::utf16Units(b.text + s, endAt(b, k) - s);
        if (r <= u || k + 1 == b.lines) {
            const std::string_view ln(b.text + s, endAt(b, k) - s);
            return {firstLine_[bi] + k, static_cast<Int64>(utf8::byteOfUnit(ln, r))};
        }
        r -= u + 1;
    }
}

TextStore::Pos TextStore::insert(Pos p, std::string_view text)
{
    if (text.size() >= kLargeInsert)
        return insertLarge(clamp(p), text);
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
        setEnd(b, j + m, endAt(b, j) + add);
    std::uint32_t at = off, k = w.line;
    for (std::string_view rest = text;;) {
        const size_t nl = rest.find('\n');
        const std::string_view piece = rest.substr(0, nl);
        std::memcpy(b.text + at, piece.data(), piece.size());
        at += static_cast<std::uint32_t>(piece.size());
        if (nl == std::string_view::npos)
            break;
        setEnd(b, k++, at);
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

namespace {

constexpr WorkWords kChecking{"%1 of %2 bytes checked", "%1 bytes checked"};

} // namespace

// A large paste: the block it goes into is built again aside with the text in it,
// a piece at a time with the work hook's turns between, and only the finished
// blocks take the old one's place. So the work can be stopped anywhere before
// that with nothing changed, and the text is copied once.
TextStore::Pos TextStore::insertLarge(Pos p, std::string_view text)
{
    constexpr size_t step = kLargeInsert;
    // What it is: whether it needs cleaning, and how many lines it makes.
    Int64 breaks = 0;
    bool clean = true;
    for (size_t at = 0; at < text.size();) {
        workCheck(static_cast<Int64>(at), static_cast<Int64>(text.size()), kChecking);
        size_t end = std::min(text.size(), at + step);
        while (end < text.size() && utf8::isContinuation(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string_view piece = text.substr(at, end - at);
        clean = clean && utf8::isClean(piece);
        breaks += static_cast<Int64>(std::count(piece.begin(), piece.end(), '\n'));
        at = end;
    }
    if (!clean) {
        // Text this large comes cleaned by whoever reads it (the clipboard's paste); the
        // rest is cleaned in one go.
        const std::string cleaned = utf8::clean(text);
        return insertLarge(p, cleaned);
    }
    if (breaks > MaxLines - lines_)
        outOfMemory();
    // What the new blocks take, asked before any is: the text and its line ends.
    const Int64 needed = static_cast<Int64>(text.size()) + 4 * breaks;
    if (needed > capacityLimit_ - allocated_ || !MemoryAvailableFor(needed))
        outOfMemory();

    const Where w = locate(p.line);
    const size_t bi = w.block;
    const std::uint32_t k = w.line;
    const Block &b = blocks_[bi];
    const std::uint32_t off = start(b, k) + static_cast<std::uint32_t>(p.column);
    const Int64 total = Int64{b.size} + static_cast<Int64>(text.size());
    Int64 moved = 0;
    Blocks built;
    // The caller says what the insertion is (a paste).
    const WorkWords &inserting = ScopeWorkWords();
    // Onto the last line of what is built, a step at a time.
    auto put = [&](const char *from, size_t n) {
        while (n > 0) {
            const size_t m = std::min(n, step);
            WorkMove(moved, static_cast<Int64>(m), total, inserting);
            appendToLast(built, from, m);
            from += m;
            n -= m;
            moved += static_cast<Int64>(m);
        }
    };
    try {
        startLine(built);
        for (std::uint32_t j = 0; j < k; ++j) {
            put(b.text + start(b, j), endAt(b, j) - start(b, j));
            startLine(built);
        }
        put(b.text + start(b, k), off - start(b, k));
        for (std::string_view rest = text;;) {
            const size_t nl = rest.find('\n');
            const std::string_view piece = rest.substr(0, nl);
            put(piece.data(), piece.size());
            if (nl == std::string_view::npos)
                break;
            startLine(built);
            rest.remove_prefix(nl + 1);
        }
        put(b.text + off, endAt(b, k) - off);
        for (std::uint32_t j = k + 1; j < b.lines; ++j) {
            startLine(built);
            put(b.text + start(b, j), endAt(b, j) - start(b, j));
        }
        reserveBlocks(blocks_, built.size());
    } catch (...) {
        for (Block &x : built)
            freeBlock(x);
        throw;
    }
    Int64 newBytes = 0, newDeficit = 0;
    for (const Block &x : built) {
        newBytes += x.size;
        newDeficit += x.deficit;
    }
    lines_ += breaks;
    bytes_ += newBytes - blocks_[bi].size;
    deficit_ += newDeficit - blocks_[bi].deficit;
    freeBlock(blocks_[bi]);
    blocks_[bi] = built.front();
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi + 1), built.begin() + 1, built.end());
    firstLine_.resize(blocks_.size());
    firstUnit_.resize(blocks_.size());
    firstByte_.resize(blocks_.size());
    touched(bi);
    const size_t lastBreak = text.rfind('\n');
    return breaks == 0 ? Pos{p.line, p.column + static_cast<Int64>(text.size())}
                       : Pos{p.line + breaks, static_cast<Int64>(text.size() - lastBreak - 1)};
}

// A large paste: the pasted lines and the rest of the block go into new blocks of
// the usual size, built aside first so that a failure changes nothing.
void TextStore::insertRebuilding(size_t bi, std::uint32_t k, std::uint32_t off, std::string_view text,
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
        appendToLast(built, b.text + off, endAt(b, k) - off);
        for (std::uint32_t j = k + 1; j < b.lines; ++j) {
            startLine(built);
            appendToLast(built, b.text + start(b, j), endAt(b, j) - start(b, j));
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
    setEnd(b, k, b.size);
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
void TextStore::splitIfBig(size_t bi) noexcept
{
    const Block &b = blocks_[bi];
    if (b.lines < 2 || (b.lines <= limits_.lines && b.size <= limits_.bytes))
        return;
    std::uint32_t h = b.lines / 2;
    if (b.lines <= limits_.lines) {
        // Too many bytes: cut where half of them lie.
        h = 0;
        while (h < b.lines && endAt(b, h) <= b.size / 2)
            ++h;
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
        setEnd(c, j, endAt(s, h + j) - base);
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
void TextStore::mergeIfSmall(size_t bi) noexcept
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
            setEnd(x, x.lines + j, endAt(y, j) + x.size);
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

void TextStore::eraseBlocks(size_t from, size_t to) noexcept
{
    if (from >= to)
        return;
    freeBlocks(from, to);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(to));
    firstLine_.resize(blocks_.size());
    firstUnit_.resize(blocks_.size());
    firstByte_.resize(blocks_.size());
    dirtyFrom_ = std::min(dirtyFrom_, from);
}

void TextStore::remove(Pos from, Pos to)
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
            setEnd(b, j - gone, endAt(b, j) - d);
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
    const std::uint32_t tail = endAt(b2, w2.line) - o2;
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
    setEnd(b1, w1.line, b1.size);

    const std::uint32_t cut = endAt(b2, w2.line);
    b2.deficit -= utf8::unitDeficit(b2.text, cut);
    std::memmove(b2.text, b2.text + cut, b2.size - cut);
    for (std::uint32_t j = w2.line + 1; j < b2.lines; ++j)
        setEnd(b2, j - w2.line - 1, endAt(b2, j) - cut);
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

void TextStore::clear() noexcept
{
    eraseBlocks(1, blocks_.size());
    Block &b = blocks_[0];
    b.size = 0;
    b.lines = 1;
    setEnd(b, 0, 0);
    b.deficit = 0;
    lines_ = 1;
    bytes_ = deficit_ = 0;
    dirtyFrom_ = 1;
    expected_ = 0;
}

void TextStore::truncate(Mark m) noexcept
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
    setEnd(b, w.line, keep);
    lines_ = m.lines;
    touched(w.block);
}

TextStore::Pos TextStore::replace(Pos from, Pos to, std::string_view text, bool *spoilt)
{
    const Pos end = insert(to, text);
    try {
        remove(from, to);
    } catch (...) {
        try {
            remove(to, end); // back to the old text
        } catch (...) {
            if (spoilt)
                *spoilt = true;
        }
        throw;
    }
    // Where the end lands once [from, to) is gone.
    if (end.line == to.line)
        return {from.line, from.column + end.column - to.column};
    return {end.line - (to.line - from.line), end.column};
}

std::string TextStore::text(Pos from, Pos to) const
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

void LineStage::start() noexcept
{
    if (!buffer_)
        buffer_.reset(new (std::nothrow) Buffer);
    at_ = buffer_ ? buffer_->text : nullptr;
    count_ = 0;
}

std::string_view LineStage::line(size_t k) const
{
    size_t at = 0;
    for (size_t i = 0; i < k; ++i)
        at += buffer_->lengths[i];
    return {buffer_->text + at, buffer_->lengths[k]};
}

void LineStage::flushInto(TextStore &store)
{
    const size_t count = count_;
    size_t added = 0;
    try {
        store.addLines(buffer_->text, buffer_->lengths, count, &added);
    } catch (...) {
        size_t skipped = 0;
        for (size_t k = 0; k < added; ++k)
            skipped += buffer_->lengths[k];
        const auto kept = static_cast<size_t>(at_ - buffer_->text) - skipped;
        std::memmove(buffer_->text, buffer_->text + skipped, kept);
        std::memmove(buffer_->lengths, buffer_->lengths + added, count - added);
        count_ = count - added;
        at_ = buffer_->text + kept;
        throw;
    }
    count_ = 0;
    at_ = buffer_->text;
}

} // namespace vcl
