#pragma once
// The memo's edit history over its line store: each edit with what it took and
// gave, typing merged into runs, the text it copies held within a byte limit, and
// an edit that takes away more than a copy may hold keeping the old store itself
// instead. Undo and redo walk two stacks. No toolkit here.
//
// An edit holds only the text that is not in the store: undoable, what it removed
// (what it inserted is still there); undone, what it inserted. So a paste costs the
// history nothing until it is undone.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "vcl/TextStore.h"

namespace vcl {

class EditHistory {
public:
    using Pos = TextStore::Pos;

    // The text the history copies is at most this many bytes by default, besides a
    // whole old text set aside by an edit.
    static constexpr Int64 DefaultLimit = Int64{32} << 20;
    // An edit that replaces a whole text longer than this sets the old text aside
    // rather than copying it.
    static constexpr Int64 WholeTextCopy = Int64{1} << 16;

    // Who hears of a change made in place (a whole text swapped is not one).
    class Listener {
    public:
        // [from, to) is about to give way; it is still in the store.
        virtual void replacing(const TextStore &store, Pos from, Pos to) = 0;
        // It did, to text, from `from` on.
        virtual void replaced(Pos from, std::string_view text) = 0;

    protected:
        ~Listener() = default;
    };

    // What an undo or a redo leaves selected; wholeText when it swapped whole texts.
    struct Selection {
        Pos anchor;
        Pos caret;
        bool wholeText = false;
    };

    explicit EditHistory(Int64 limit = DefaultLimit) : limit_(limit) {}

    // Whether the undo of replacing [from, to) can be kept: by a copy of what goes
    // (within the limit), or by setting the old text aside when what stays of it is
    // within the limit, since the new text is then built from that.
    bool keeps(const TextStore &store, Pos from, Pos to) const;
    // Makes an edit and keeps it: [from, to) of the store (from <= to, both places in
    // it) gives way to text. Typed text goes on the last typed run up to a line
    // break. The end of the new text, or none when memory ran out, the text then as
    // it was. An edit the history does not keep (see keeps) goes on without a
    // history: ask first.
    std::optional<Pos> edit(TextStore &store, Pos from, Pos to, std::string_view text, bool typing,
                            Listener *listener = nullptr);
    // Undoing puts the removed text back where the inserted one is and selects it;
    // redoing does the opposite, with the caret after the inserted text. Either
    // needs an edit to take (canUndo, canRedo); none when memory ran out, the text
    // then as it was. An undo whose text does not fit beside the edits undone
    // before it drops those from the far end; one whose text is too much to keep
    // for redoing at all goes on and leaves nothing to redo.
    std::optional<Selection> undo(TextStore &store, Listener *listener = nullptr);
    std::optional<Selection> redo(TextStore &store, Listener *listener = nullptr);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void clear();
    Int64 limit() const { return limit_; }
    void setLimit(Int64 bytes);
    Int64 bytes() const { return bytes_; } // text copied into the two stacks

private:
    // At `at`, the text up to removedEnd gave way to the text up to insertedEnd.
    // Of the two, the one not in the store is held: `removed` while the edit is
    // done, `inserted` while it is undone. An edit that set the old text aside holds
    // the other store whole instead; undoing and redoing it swap the stores.
    struct Edit {
        Pos at;
        Pos removedEnd; // where the removed text ends while it is in the text
        Pos insertedEnd;
        std::string removed;
        std::string inserted;
        std::optional<TextStore> wholeText;
        bool typing = false;
        Int64 bytes() const { return static_cast<Int64>(removed.size() + inserted.size()); }
    };

    std::optional<Pos> splice(TextStore &store, Pos from, Pos to, std::string_view text, Listener *listener);
    static std::optional<Pos> setAside(TextStore &store, Edit &e, std::string_view text);
    void record(Edit e);
    void dropBeyondLimit();
    static Selection swapWhole(TextStore &store, std::deque<Edit> &from, std::deque<Edit> &to,
                               Selection selection);
    std::optional<Selection> undoOne(TextStore &store, Listener *listener);
    std::optional<Selection> redoOne(TextStore &store, Listener *listener);

    std::deque<Edit> undo_;
    std::deque<Edit> redo_;
    Int64 limit_;
    Int64 bytes_ = 0;
};

} // namespace vcl
