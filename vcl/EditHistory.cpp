#include "vcl/EditHistory.h"

#include <algorithm>
#include <exception>

namespace vcl {

std::optional<EditHistory::Pos> EditHistory::splice(TextStore &store, Pos from, Pos to, std::string_view text,
                                                    Listener *listener)
{
    bool spoilt = false;
    Pos end;
    try {
        if (listener)
            listener->replacing(store, from, to);
        end = store.replace(from, to, text, &spoilt);
    } catch (const EAbort &) {
        throw; // a Cancel, before anything changed
    } catch (const std::exception &) {
        if (spoilt)
            clear(); // both texts stay: nothing is lost, but the history no longer fits
        return std::nullopt;
    }
    if (listener)
        listener->replaced(from, text);
    return end;
}

bool EditHistory::keeps(const TextStore &store, Pos from, Pos to) const
{
    const Int64 removed = store.byteOffset(to) - store.byteOffset(from);
    return removed <= limit_ || store.byteCount() - removed <= limit_;
}

// The new text is built apart from what stays of the old one and `text`, and the
// old store is set aside in the edit; the end of `text` in it, or none when memory
// ran out, the store then as it was.
std::optional<EditHistory::Pos> EditHistory::setAside(TextStore &store, Edit &e, std::string_view text)
{
    try {
        TextStore fresh(store.limits(), store.capacityLimit());
        fresh.insert({}, store.text({}, e.at));
        const Pos end = fresh.insert(fresh.end(), text);
        fresh.insert(end, store.text(e.removedEnd, store.end()));
        e.wholeText.emplace(std::move(fresh));
        std::swap(store, *e.wholeText);
        return end;
    } catch (const EAbort &) {
        throw; // a Cancel, the store as it was
    } catch (const std::exception &) {
        e.wholeText.reset();
        return std::nullopt;
    }
}

std::optional<EditHistory::Pos> EditHistory::edit(TextStore &store, Pos from, Pos to, std::string_view text,
                                                  bool typing, Listener *listener)
{
    Edit e;
    e.at = from;
    e.removedEnd = to;
    e.typing = typing;
    const Int64 removed = store.byteOffset(to) - store.byteOffset(from);
    const Int64 kept = store.byteCount() - removed;
    std::optional<Pos> end;
    if (!keeps(store, from, to)) {
        end = splice(store, from, to, text, listener);
        if (end)
            clear(); // what came before cannot be undone past this edit
        return end;
    }
    if (removed > limit_ || (kept == 0 && removed > WholeTextCopy)) {
        end = setAside(store, e, text);
    } else {
        try {
            e.removed = store.text(from, to);
        } catch (const std::exception &) {
            return std::nullopt; // no room to remember it: the edit is refused, not made unundoable
        }
        end = splice(store, from, to, text, listener);
    }
    if (!end)
        return std::nullopt;
    e.insertedEnd = *end;
    record(std::move(e));
    return end;
}

// Typing goes into the history as words do: characters typed one after another, up
// to a line break, make one edit.
void EditHistory::record(Edit e)
{
    for (const Edit &r : redo_)
        bytes_ -= r.bytes();
    redo_.clear();
    // What was typed is in the store; a line break in it shows as a run ending on another line.
    if (e.typing && e.removed.empty() && !e.wholeText && !undo_.empty()) {
        Edit &last = undo_.back();
        if (last.typing && !last.wholeText && last.insertedEnd == e.at && e.insertedEnd.line == e.at.line &&
            last.insertedEnd.line == last.at.line) {
            last.insertedEnd = e.insertedEnd;
            return;
        }
    }
    if (e.wholeText) { // one whole text set aside at a time: an older one goes, with what came before it
        while (
            std::any_of(undo_.begin(), undo_.end(), [](const Edit &u) { return u.wholeText.has_value(); })) {
            bytes_ -= undo_.front().bytes();
            undo_.pop_front();
        }
    }
    bytes_ += e.bytes();
    undo_.push_back(std::move(e));
    dropBeyondLimit();
}

void EditHistory::dropBeyondLimit()
{
    while (bytes_ > limit_ && !undo_.empty()) {
        bytes_ -= undo_.front().bytes();
        undo_.pop_front();
    }
}

void EditHistory::clear()
{
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
}

void EditHistory::setLimit(Int64 bytes)
{
    limit_ = bytes;
    dropBeyondLimit();
}

std::optional<EditHistory::Selection> EditHistory::undo(TextStore &store, Listener *listener)
{
    return undo_.empty() ? std::nullopt : undoOne(store, listener);
}

std::optional<EditHistory::Selection> EditHistory::redo(TextStore &store, Listener *listener)
{
    return redo_.empty() ? std::nullopt : redoOne(store, listener);
}

// An edit that set the old text aside is undone and redone alike: the stores swap,
// and the edit goes from one stack to the other.
EditHistory::Selection EditHistory::swapWhole(TextStore &store, std::deque<Edit> &from, std::deque<Edit> &to,
                                              Selection selection)
{
    std::swap(store, *from.back().wholeText);
    to.push_back(std::move(from.back()));
    from.pop_back();
    return selection;
}

// The removed text goes back into the store and is held no more; the inserted text
// leaves it and is held for redoing, when that fits.
std::optional<EditHistory::Selection> EditHistory::undoOne(TextStore &store, Listener *listener)
{
    Edit &e = undo_.back();
    if (e.wholeText)
        return swapWhole(store, undo_, redo_, {e.at, e.removedEnd, true});
    const Pos at = e.at;
    const Int64 inserted = store.byteOffset(e.insertedEnd) - store.byteOffset(at);
    // Redoing it comes before any edit undone earlier, which goes first when both
    // do not fit.
    Int64 redoBytes = 0;
    for (const Edit &r : redo_)
        redoBytes += r.bytes();
    bool redoable = bytes_ - redoBytes - static_cast<Int64>(e.removed.size()) + inserted <= limit_;
    std::string insertedText;
    if (redoable) {
        try {
            insertedText = store.text(e.at, e.insertedEnd);
        } catch (const std::exception &) {
            redoable = false;
        }
    }
    const std::optional<Pos> end = splice(store, e.at, e.insertedEnd, e.removed, listener);
    if (!end)
        return std::nullopt;
    Edit undone = std::move(e);
    undo_.pop_back();
    bytes_ -= static_cast<Int64>(undone.removed.size());
    undone.removed = std::string();
    if (redoable) {
        undone.inserted = std::move(insertedText);
        bytes_ += static_cast<Int64>(undone.inserted.size());
        redo_.push_back(std::move(undone));
        while (bytes_ > limit_ && redo_.size() > 1) {
            bytes_ -= redo_.front().bytes();
            redo_.pop_front();
        }
    } else {
        // Too much to hold for redoing: the undo goes on, and what lies beyond it
        // cannot be redone either.
        bytes_ -= redoBytes;
        redo_.clear();
    }
    return Selection{at, *end};
}

std::optional<EditHistory::Selection> EditHistory::redoOne(TextStore &store, Listener *listener)
{
    Edit &e = redo_.back();
    if (e.wholeText)
        return swapWhole(store, redo_, undo_, {e.insertedEnd, e.insertedEnd, true});
    std::string removedText;
    try {
        removedText = store.text(e.at, e.removedEnd);
    } catch (const std::exception &) {
        return std::nullopt; // it could not be undone again
    }
    const std::optional<Pos> end = splice(store, e.at, e.removedEnd, e.inserted, listener);
    if (!end)
        return std::nullopt;
    Edit redone = std::move(e);
    redo_.pop_back();
    bytes_ += static_cast<Int64>(removedText.size()) - static_cast<Int64>(redone.inserted.size());
    redone.inserted = std::string();
    redone.removed = std::move(removedText);
    undo_.push_back(std::move(redone));
    return Selection{*end, *end};
}

} // namespace vcl
