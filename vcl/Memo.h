#pragma once
// The memo: a multi-line edit whose text lives in a compact store of its own
// (vcl/TextStore.h) rather than in a toolkit document, so that a listing of
// millions of lines costs little more than formatting them, and little memory.
// Only what is in view is laid out and painted: the lines in view, and of a long
// line only the part in view, so that no caret blink, key or paint costs more for
// a line of a hundred million characters than for a short one.
//
// Lines()->Count() follows the platform: a line counts when a line break ends it
// or when it holds text, so the empty line after the last line break (where the
// caret goes) is not one. A new memo holds one empty line, as a form's memo whose
// lines are one empty string: Count() == 1, Strings(0) == "". After Lines()->Clear()
// it holds none (Count() == 0); after Clear() and Add("a") exactly one, "a", with
// the caret's empty line shown below it, since Add ends every line with a break.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <deque>
#include <memory>
#include <optional>

#include "vcl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/TextStore.h"

class QTextLayout;

namespace vcl {
// The store's UTF-8 as Qt's UTF-16, and a count as a Qt int (clamped at its ends).
QString toQString(std::string_view utf8);
int toInt(Int64 v);
} // namespace vcl

class TMemo : public TControlOf<QAbstractScrollArea> {
    Q_OBJECT
    // For the form descriptions.
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool wordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(QStringList lines READ lines WRITE setLines)
public:
    using Pos = vcl::TextStore::Pos;

    // The clipboard carries at most this much text either way by default: a copy
    // or paste of more is refused with an error box.
    static constexpr Int64 kClipboardLimit = Int64{1} << 30;
    // The undo history keeps at most this many bytes of text by default, besides
    // a whole text set aside by an edit that replaced all of it.
    static constexpr Int64 kUndoLimit = Int64{32} << 20;

    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    // The lines, filled by the program. Between BeginUpdate and EndUpdate the memo
    // goes on showing what it had; EndUpdate shows the new lines with one repaint.
    // A batch that runs out of memory throws EOutOfMemory and leaves the memo as it
    // was before BeginUpdate, with the batch ended. Outside a batch every Add and
    // Clear shows at once. Changing the lines is no edit: it clears the undo history.
    TStrings *Lines();

    void SelectAll();
    void ClearSelection(); // deletes the selected text
    // Copy, cut and paste report what the clipboard cannot carry in an error box.
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    String SelText() const;

    // Undo takes back the last edit, Redo puts it back again.
    void Undo();
    void Redo();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    void ClearUndo();

    // Read-only: the caret moves and text can be copied, but nothing changes it.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    // Long lines break at word boundaries to the width of the memo (a line then
    // takes several rows); off, they run on past the right edge. Off by default.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool Value);

    // The names Qt's form compiler calls.
    void setReadOnly(bool on) { SetReadOnly(on); }
    void setWordWrap(bool on) { SetWordWrap(on); }
    // All lines at once, as a form sets them; the getter copies every line.
    QStringList lines() const;
    void setLines(const QStringList &lines);

    // Limits, lowered by tests. The most bytes the text's buffers may take (growing
    // past it fails as if the memory had run out; unlimited by default), the most
    // the clipboard carries, the most text the undo history keeps.
    void SetCapacityLimit(Int64 Bytes);
    Int64 CapacityLimit() const;
    void SetClipboardLimit(Int64 Bytes) { clipboardLimit_ = Bytes; }
    void SetUndoLimit(Int64 Bytes);

    // What the accessible interface and the tests reach the memo through. Places
    // are the store's; rectangles and points are in the viewport's coordinates.
    const vcl::TextStore &store() const { return store_; }
    Pos caret() const { return caret_; }
    Pos selectionStart() const { return std::min(anchor_, caret_); }
    Pos selectionEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }
    void select(Pos anchor, Pos caret);
    // An edit of the user's, kept in the undo history; refused with a beep when
    // the memo takes no edits or memory runs out, the text then as it was.
    void replaceRange(Pos from, Pos to, std::string_view utf8);
    // Where the character at p is drawn (a line's end: a space's width); a null
    // rectangle when it lies left of what the view lays out, or far to its right.
    QRect characterRect(Pos p) const;
    // Where the row that shows p begins and ends: a wrapped line shows in several
    // rows, each ending where the next begins; an unwrapped one in one.
    std::pair<Pos, Pos> rowAround(Pos p) const;
    Pos positionAt(QPoint point) const;
    void scrollToLine(Int64 line); // into view; the caret stays

    // The caret as a test sees it: y is the line, x the column in UTF-16 units.
    QPoint caretPos() const;
    void setCaretPos(QPoint pos, bool keepAnchor = false);
    int topLine() const; // the first line in view
    int lineHeight() const { return lineHeight_; }

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void changeEvent(QEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    static constexpr int kLeftMargin = 2; // between the border and the text
    static constexpr int kTopMargin = 1;
    class LinesAdapter;

    enum class Move {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        LineStart,
        LineEnd,
        PageUp,
        PageDown,
        Start,
        End
    };

    // Bytes [begin, end) of a line, as one layout holds them.
    struct Span {
        Int64 begin = 0;
        Int64 end = 0;
    };

    // One edit for the history: at `at`, `removed` gave way to `inserted`, which
    // ends at insertedEnd. An edit that replaced the whole text sets the old store
    // aside instead of copying it; undoing and redoing it swap the stores.
    struct Edit {
        Pos at;
        Pos removedEnd; // where the removed text ends while it is in the text
        Pos insertedEnd;
        std::string removed;
        std::string inserted;
        std::optional<vcl::TextStore> wholeText;
        bool typing = false;
        Int64 bytes() const;
    };

    // The store and its shape as the view last showed it.
    void textReplaced();
    void linesAppended(vcl::TextStore::Mark from);
    void batchFailed();
    void syncView();
    bool editable() const;

    // Layout. Unwrapped, every line is laid out from the same byte column (the
    // anchor, nought unless the caret is far into a long line), so a layout holds
    // what is in view and little more; wrapped, a line is laid out whole.
    Span spanFrom(Int64 line, Int64 begin, Int64 end) const;
    void layoutSpan(QTextLayout &layout, Int64 line, Span span) const;
    Span layoutInView(QTextLayout &layout, Int64 line) const;
    Span layoutAround(QTextLayout &layout, Pos p, Int64 bytes) const;
    int unitIn(Span span, Int64 line, Int64 column) const;
    Pos posIn(Span span, Int64 line, int unit) const;
    int rowsOf(Int64 line) const;
    int rowOf(Pos p) const;
    Int64 shownCount() const { return std::min(shownLines_, store_.lineCount()); }
    int lineTop(Int64 line) const;               // y of its first row; past the view when far
    Int64 topShowing(Int64 line, int row) const; // the top line that puts this row at the bottom
    qreal caretX() const;
    QRect caretRect() const;
    int visibleLines() const; // lines that fit fully, at least one

    void setSelection(Pos anchor, Pos caret);
    void move(Move how, bool keepAnchor);
    Pos moved(Pos from, Move how);
    void ensureCaretVisible();
    void restartBlink();

    // Edits; each keeps the text as it was when memory runs out.
    std::optional<Pos> splice(Pos from, Pos to, std::string_view utf8);
    bool edit(Pos from, Pos to, std::string_view utf8, bool typing);
    void replaceSelection(std::string_view utf8, bool typing = false);
    void removeRange(Pos from, Pos to);
    void record(Edit e);
    void dropHistoryBeyondLimit();
    bool apply(Edit &e, bool undoing);
    void replay(std::deque<Edit> &from, std::deque<Edit> &to, bool undoing);
    bool copySelection();
    void deletePrevious(bool word);
    void deleteNext(bool word);
    void selectWordAt(Pos p);
    void notifyCaret();
    void refuse(const String &message);

    vcl::TextStore store_;
    std::unique_ptr<LinesAdapter> lines_;
    Pos caret_;
    Pos anchor_;
    qreal preferredX_ = -1; // kept while moving up and down
    Int64 xAnchor_ = 0;     // the byte column unwrapped lines are laid out from
    int xOffset_ = 0;       // pixels scrolled past the anchor
    Int64 shownLines_ = 1;  // frozen inside a batch
    int lineHeight_ = 1;
    bool readOnly_ = false;
    bool wordWrap_ = false;
    bool caretOn_ = false;
    bool dragging_ = false;
    QPointF dragPoint_;
    QBasicTimer blinkTimer_;
    QBasicTimer dragTimer_;
    Int64 clipboardLimit_ = kClipboardLimit;
    std::deque<Edit> undo_;
    std::deque<Edit> redo_;
    Int64 undoLimit_ = kUndoLimit;
    Int64 historyBytes_ = 0; // text copied into undo_ and redo_
};
