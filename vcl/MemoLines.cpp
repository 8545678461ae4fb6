#include "vcl/MemoLines.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vcl {

namespace {

constexpr const char *kOutOfMemory = "Out of memory while growing the list";

[[noreturn]] void listOutOfMemory()
{
    throw EOutOfMemory(kOutOfMemory);
}

// The failure of a batch that cleared the lines, saying what the list holds now.
[[noreturn]] void listCutShort(Int64 lines)
{
    String what = kOutOfMemory;
    if (lines == 0)
        what += ". The list is left empty";
    else if (lines == 1)
        what += ". The list shows its first line only";
    else
        what += ". The list shows its first " + std::to_string(lines) + " lines only";
    throw EOutOfMemory(what);
}

} // namespace

// A store that cannot grow fails the list as memory running out does, unless the old
// lines still held beside it can go and leave it the room.
template <class Change> void MemoLines::growing(Change &&change)
{
    for (;;) {
        try {
            change();
            return;
        } catch (const EOutOfMemory &) {
        } catch (const std::bad_alloc &) {
        } catch (const std::length_error &) {
        }
        if (!letOldLinesGo())
            failed();
    }
}

// The lines built so far become the memo's, and the old ones go, their memory with
// them: the batch goes on in the store itself. False when there are none to let go.
bool MemoLines::letOldLinesGo()
{
    if (!pending_)
        return false;
    store_ = std::move(*pending_);
    pending_.reset();
    store_.setCapacityLimit(limit_);
    replaced_ = true;
    listener_.textReplaced();
    return true;
}

void MemoLines::abandon()
{
    if (depth_ == 0)
        return;
    // What was gathered is part of what the batch got to; it goes in if it fits.
    if (stage_.count() > 0) {
        try {
            stage_.flushInto(target());
        } catch (...) {
        }
    }
    rollBack();
}

void MemoLines::BeginUpdate()
{
    if (depth_++ == 0) {
        mark_ = store_.mark();
        stage_.start();
    }
}

void MemoLines::EndUpdate()
{
    if (depth_ == 0)
        return;
    if (depth_ == 1)
        flush(); // may fail, ending the batch
    if (--depth_ > 0)
        return;
    stage_.stop();
    store_.expectLines(0); // what was expected has come, or will not
    if (pending_) {
        pending_->expectLines(0);
        store_ = std::move(*pending_);
        pending_.reset();
        store_.setCapacityLimit(limit_);
        listener_.textReplaced();
    } else if (replaced_) {
        replaced_ = false;
        listener_.textReplaced();
    } else {
        listener_.linesAppended(mark_);
    }
}

void MemoLines::Clear()
{
    if (depth_ == 0) {
        store_.clear();
        listener_.textReplaced();
        return;
    }
    stage_.start(); // what was gathered goes too
    if (replaced_) {
        store_.clear();
        listener_.textReplaced();
        return;
    }
    try {
        if (pending_) {
            pending_->clear();
        } else {
            // The old lines and the new share the memo's limit.
            limit_ = store_.capacityLimit();
            const Int64 left = limit_ == TextStore::Unlimited
                                   ? TextStore::Unlimited
                                   : std::max<Int64>(limit_ - store_.allocatedBytes(), 0);
            pending_.emplace(store_.limits(), left);
        }
    } catch (const EOutOfMemory &) {
        pending_.reset();
    } catch (const std::bad_alloc &) {
        pending_.reset();
    }
    if (!pending_) { // no room for a store beside the old lines: they go now
        store_.clear();
        replaced_ = true;
        listener_.textReplaced();
    }
}

Integer MemoLines::Add(std::string_view S)
{
    if (stage_.tryAdd(S)) {
        if (stage_.count() == 1)
            stagedFrom_ = countOf(target());
        return static_cast<Integer>(stagedFrom_ + static_cast<Int64>(stage_.count() - 1));
    }
    return addSlowly(S);
}

void MemoLines::SetCapacity(Integer NewCapacity)
{
    flush();
    growing([&] {
        TextStore &store = target();
        store.expectLines(Int64{NewCapacity} - countOf(store));
    });
}

Integer MemoLines::Count() const
{
    const size_t staged = stage_.count();
    return static_cast<Integer>(staged > 0 ? stagedFrom_ + static_cast<Int64>(staged) : countOf(target()));
}

String MemoLines::Strings(Integer Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
    if (stage_.count() > 0 && Index >= stagedFrom_)
        return String(stage_.line(static_cast<size_t>(Index - stagedFrom_)));
    return String(target().line(Index));
}

[[gnu::noinline]] Integer MemoLines::addSlowly(std::string_view S)
{
    flush(); // the lines gathered come first
    const auto index = static_cast<Integer>(countOf(target()));
    TextStore::Mark mark;
    growing([&] { // the store may change when the old lines go
        TextStore &store = target();
        mark = store.mark();
        store.addLine(S); // changes nothing when it fails
    });
    if (depth_ == 0)
        listener_.linesAppended(mark);
    return index;
}

// The batch over: one that cleared keeps the lines it got to, since the old ones may
// no longer be true; one that only added goes back to the lines from before it.
void MemoLines::rollBack()
{
    stage_.stop();
    depth_ = 0;
    if (pending_ || replaced_) {
        if (pending_) {
            store_ = std::move(*pending_);
            pending_.reset();
            store_.setCapacityLimit(limit_);
        }
        replaced_ = false;
        store_.expectLines(0);
        listener_.textReplaced();
        return;
    }
    store_.truncate(mark_);
    store_.expectLines(0);
    listener_.batchFailed();
}

void MemoLines::failed()
{
    if (depth_ > 0)
        fail();
    listOutOfMemory();
}

// The program has no way to call EndUpdate after the exception, so the batch ends here.
void MemoLines::fail()
{
    const bool cleared = pending_ || replaced_;
    rollBack();
    if (cleared)
        listCutShort(countOf(store_));
    listOutOfMemory();
}

// The gathered lines into the list; when they do not fit, the batch fails as an Add
// would. Those that went in before the failure stay, and the rest are tried again
// once the old lines have gone.
void MemoLines::flush()
{
    if (stage_.count() == 0)
        return;
    growing([this] {
        try {
            stage_.flushInto(target());
        } catch (...) {
            stagedFrom_ = countOf(target());
            throw;
        }
    });
}

} // namespace vcl
