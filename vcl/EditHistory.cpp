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
    } catch (const std::exception &) {
        if (spoilt)
            clear(); // both texts stay: nothing is lost, but the history no longer fits
        return std::nullopt;
    }
    if (listener)
        listener->replaced(from, text);
    return end;
}

std::optional<EditHistory::Pos> EditHistory::edit(TextStore &store, Pos from, Pos to, std::string_view text,
                                                  bool typing, Listener *listener)
{
    Edit e;
    e.at = from;
    e.removedEnd = to;
    e.typing = typing;
    const Int64 removedBytes = store.byteOffset(to) - store.byteOffset(from);
    bool recorded = true;
    std::optional<Pos> end;
    if (from == Pos{} && to == store.end() && removedBytes > WholeTextCopy) {
        // The whole text goes: set it aside as it is, rather than copy it.
        try {
            TextStore fresh(store.limits(), store.capacityLimit());
            end = fresh.insert({}, text);
            e.wholeText.emplace(std::move(fresh));
            std::swap(store, *e.wholeText);
        } catch (const std::exception &) {
            end.reset();
        }
    } else {
        recorded = removedBytes + static_cast<Int64>(text.size()) <= limit_;
        try {
            if (recorded) {
                e.removed = store.text(from, to);
                e.inserted.assign(text);
            }
        } catch (const std::exception &) {
            recorded = false; // no room to remember it: the edit goes on without its history
        }
        if (!recorded) {
            e.removed.clear();
            e.inserted.clear();
        }
        end = splice(store, from, to, text, listener);
    }
    if (!end)
        return std::nullopt;
    e.insertedEnd = *end;
    if (recorded)
        record(std::move(e));
    else
        clear();
    return end;
}

// Typing goes into the history as words do: characters typed one after another, up
// to a line break, make one edit.
void EditHistory::record(Edit e)
{
    for (const Edit &r : redo_)
        bytes_ -= r.bytes();
    redo_.clear();
    if (e.typing && e.removed.empty() && !e.wholeText && !undo_.empty()) {
        Edit &last = undo_.back();
        if (last.typing && !last.wholeText && last.insertedEnd == e.at &&
            e.inserted.find('\n') == std::string::npos && last.inserted.find('\n') == std::string::npos) {
            last.inserted += e.inserted;
            last.insertedEnd = e.insertedEnd;
            bytes_ += e.bytes();
            dropBeyondLimit();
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

std::optional<EditHistory::Selection> EditHistory::apply(TextStore &store, Edit &e, bool undoing,
                                                         Listener *listener)
{
    if (e.wholeText) {
        std::swap(store, *e.wholeText);
        const Pos end = store.end();
        return undoing ? Selection{e.at, end, true} : Selection{end, end, true};
    }
    const std::optional<Pos> end = splice(store, e.at, undoing ? e.insertedEnd : e.removedEnd,
                                          undoing ? e.removed : e.inserted, listener);
    if (!end)
        return std::nullopt;
    return undoing ? Selection{e.at, *end} : Selection{*end, *end};
}

std::optional<EditHistory::Selection> EditHistory::undo(TextStore &store, Listener *listener)
{
    return replay(store, undo_, redo_, true, listener);
}

std::optional<EditHistory::Selection> EditHistory::redo(TextStore &store, Listener *listener)
{
    return replay(store, redo_, undo_, false, listener);
}

// Takes the last edit of one stack, applies it, and hands it to the other.
std::optional<EditHistory::Selection> EditHistory::replay(TextStore &store, std::deque<Edit> &from,
                                                          std::deque<Edit> &to, bool undoing,
                                                          Listener *listener)
{
    if (from.empty())
        return std::nullopt;
    const std::optional<Selection> selection = apply(store, from.back(), undoing, listener);
    if (!selection)
        return std::nullopt;
    to.push_back(std::move(from.back()));
    from.pop_back();
    return selection;
}

} // namespace vcl
