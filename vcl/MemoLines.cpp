#include "vcl/MemoLines.h"

#include <new>
#include <stdexcept>

namespace vcl {

namespace {

[[noreturn]] void listOutOfMemory()
{
    throw EOutOfMemory("Out of memory while growing the list");
}

} // namespace

// A store that cannot grow fails the list as memory running out does.
template <class Change> void MemoLines::growing(Change &&change)
{
    try {
        change();
    } catch (const EOutOfMemory &) {
        failed();
    } catch (const std::bad_alloc &) {
        failed();
    } catch (const std::length_error &) {
        failed();
    }
}

void MemoLines::abandon()
{
    if (depth_ > 0)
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
    try {
        if (pending_)
            pending_->clear();
        else
            pending_.emplace(store_.limits(), store_.capacityLimit());
    } catch (const EOutOfMemory &) {
        fail();
    } catch (const std::bad_alloc &) {
        fail();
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
    TextStore &store = target();
    try {
        store.expectLines(Int64{NewCapacity} - countOf(store));
    } catch (const EOutOfMemory &) {
        failed();
    }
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
    TextStore &store = target();
    const auto index = static_cast<Integer>(countOf(store));
    const auto mark = store.mark();
    growing([&] { store.addLine(S); }); // changes nothing when it fails
    if (depth_ == 0)
        listener_.linesAppended(mark);
    return index;
}

// Back to the lines from before BeginUpdate, with the batch over.
void MemoLines::rollBack()
{
    stage_.stop();
    pending_.reset();
    store_.truncate(mark_);
    depth_ = 0;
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
    rollBack();
    listOutOfMemory();
}

// The gathered lines into the list; when they do not fit, the batch fails as an Add
// would.
void MemoLines::flush()
{
    if (stage_.count() == 0)
        return;
    growing([this] { stage_.flushInto(target()); });
}

} // namespace vcl
