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
#include <memory>

#include "vcl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/EditHistory.h"
#include "vcl/MemoLayout.h"
#include "vcl/MemoLines.h"
#include "vcl/TextStore.h"

class TMemo : public TControlOf<QAbstractScrollArea>,
              private vcl::MemoLines::Listener,
              private vcl::EditHistory::Listener {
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
    // an old text set aside whole by an edit that took away more than that.
    static constexpr Int64 kUndoLimit = vcl::EditHistory::DefaultLimit;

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
    bool CanUndo() const { return history_.canUndo(); }
    bool CanRedo() const { return history_.canRedo(); }
    void ClearUndo();

    // Read-only: the caret moves and text can be copied, but nothing changes it.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    // Long lines break at word boundaries to the width of the memo (a line then
    // takes several rows); off, they run on past the right edge. Off by default.
    bool WordWrap() const { return layout_.wordWrap; }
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
    // Counts the changes of the text, so that what a command changed can be told
    // without comparing texts of any length.
    quint64 revision() const { return revision_; }
    Pos caret() const { return caret_; }
    Pos selectionStart() const { return std::min(anchor_, caret_); }
    Pos selectionEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }
    void select(Pos anchor, Pos caret);
    // An edit of the user's, kept in the undo history; refused with a beep when
    // the memo takes no edits, memory runs out or its undo cannot be kept, the text
    // then as it was.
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
    int topLine() const { return layout_.topLine(); } // the first line in view
    int lineHeight() const { return layout_.lineHeight(); }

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
    using Move = vcl::MemoLayout::Move;

    // The store and its shape as the view last showed it.
    void textReplaced() override;
    void linesAppended(vcl::TextStore::Mark from) override;
    void batchFailed() override;
    // Screen readers hear of each edit made in place.
    void replacing(const vcl::TextStore &store, Pos from, Pos to) override;
    void replaced(Pos from, std::string_view text) override;
    void syncView();
    bool editable() const;

    qreal caretX() const;
    QRect caretRect() const;

    void setSelection(Pos anchor, Pos caret);
    void move(Move how, bool keepAnchor);
    void ensureCaretVisible();
    void restartBlink();

    // What an edit does when the history cannot keep its undo: asks the user first,
    // is refused, or goes on (the user has said yes).
    enum class Unkept { Ask, Refuse, Go };
    // Edits; each keeps the text as it was when memory runs out, or when the user
    // says no.
    bool edit(Pos from, Pos to, std::string_view utf8, bool typing, Unkept unkept = Unkept::Ask);
    void replaceSelection(std::string_view utf8, bool typing = false);
    void removeRange(Pos from, Pos to, Unkept unkept = Unkept::Ask);
    bool goOnWithoutUndo();
    void replay(bool undoing);
    bool copySelection();
    void deletePrevious(bool word);
    void deleteNext(bool word);
    void selectWordAt(Pos p);
    void notifyCaret();
    void refuse(const String &message);

    vcl::TextStore store_;
    vcl::MemoLines lines_;
    vcl::MemoLayout layout_;
    vcl::EditHistory history_;
    Pos caret_;
    Pos anchor_;
    qreal preferredX_ = -1; // kept while moving up and down
    bool readOnly_ = false;
    bool asking_ = false; // whether an edit may go on without its undo
    bool pasting_ = false; // a paste's command runs: nothing else edits meanwhile
    bool caretOn_ = false;
    bool dragging_ = false;
    QPointF dragPoint_;
    QBasicTimer blinkTimer_;
    QBasicTimer dragTimer_;
    Int64 clipboardLimit_ = kClipboardLimit;
    // An edit in place as screen readers hear of it: where it starts and what went.
    int replacedOffset_ = 0;
    QString replacedText_;
    quint64 revision_ = 0;
};
