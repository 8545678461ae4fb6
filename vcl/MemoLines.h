#pragma once
// A memo's lines as the program sees them: TStrings over the memo's line store. A
// batch that clears the lines builds them in a store of its own and hands it over at
// EndUpdate, so that the old lines stay shown until the new ones are there; what
// changed is told to a listener (the memo's view). No toolkit here.
//
// The old lines are no truth to go back to: what is listed anew (a stream refilled
// or changed) is not what they show. So a clearing batch that runs short of memory
// first lets them go and goes on in their room, and one that fails or is abandoned
// all the same leaves the lines it got to, the error saying how many.

#include <optional>

#include "vcl/Classes.h"
#include "vcl/TextStore.h"

namespace vcl {

class MemoLines final : public TStrings {
public:
    // What the view hears of the lines it shows.
    class Listener {
    public:
        virtual void textReplaced() = 0;                      // the store holds a new text
        virtual void linesAppended(TextStore::Mark from) = 0; // lines came after the mark
        virtual void batchFailed() = 0;                       // back to the lines from before
    protected:
        ~Listener() = default;
    };

    MemoLines(TextStore &store, Listener &listener) : store_(store), listener_(listener) {}

    bool updating() const { return depth_ > 0; }
    // A command that failed or was cancelled half-way through a batch never ends it:
    // a batch that cleared keeps the lines it got to, one that only added goes back
    // to the lines from before BeginUpdate, as when memory runs out.
    void abandon();

    void BeginUpdate() override;
    void EndUpdate() override;
    void Clear() override;
    // The listing's path: in a batch a short plain line is gathered with the ones
    // before it, and they go into the list a few thousand at a time; the rest out of line.
    Integer Add(std::string_view S) override;
    // A listing that can never fit fails here, or after its first lines, rather than
    // once memory has run out; as when Add fails, a batch goes back to the old lines.
    void SetCapacity(Integer NewCapacity) override;
    // The gathered lines count and read as lines (each is plain, so one line), but
    // stay where they are: reading the list never fails, as adding them to it might.
    Integer Count() const override;
    String Strings(Integer Index) const override;

private:
    // The empty line after the last line break is where the caret goes, not a line.
    static Int64 countOf(const TextStore &s) { return s.lineCount() - (s.lastLineEmpty() ? 1 : 0); }
    TextStore &target() { return pending_ ? *pending_ : store_; }
    const TextStore &target() const { return pending_ ? *pending_ : store_; }

    Integer addSlowly(std::string_view S);
    template <class Change> void growing(Change &&change);
    bool letOldLinesGo();
    void rollBack();
    [[noreturn]] void failed();
    [[noreturn]] void fail();
    void flush();

    TextStore &store_;
    Listener &listener_;
    std::optional<TextStore> pending_;
    bool replaced_ = false; // the batch let the old lines go and goes on in the store itself
    Int64 limit_ = 0;       // the store's own limit, while the pending store takes what is left of it
    TextStore::Mark mark_;
    int depth_ = 0;
    LineStage stage_;
    Int64 stagedFrom_ = 0; // the count of lines when the first gathered one came
};

} // namespace vcl
