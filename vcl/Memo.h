#pragma once
// The memo: a multi-line edit whose text lives in a compact store of its own
// (vcl/TextStore.h) rather than in a toolkit document, so that a listing of
// millions of lines costs little more than formatting them, and little memory.
// Only the lines in view are laid out and painted.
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
#include "vcl/TextStore.h"

class QTextLayout;

class TMemo : public TControlOf<QAbstractScrollArea> {
    Q_OBJECT
    // For the form descriptions.
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(QStringList lines READ lines WRITE setLines)
public:
    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    // The lines, filled by the program. Between BeginUpdate and EndUpdate the memo
    // goes on showing what it had; EndUpdate shows the new lines with one repaint.
    // A batch that runs out of memory throws EOutOfMemory and leaves the memo as it
    // was before BeginUpdate, with the batch ended. Outside a batch every Add and
    // Clear shows at once.
    TStrings *Lines();

    void SelectAll();
    void ClearSelection(); // deletes the selected text
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    String SelText() const;

    // The most bytes the text's buffers may take; growing past it fails as if the
    // memory had run out. For tests; unlimited by default.
    void SetCapacityLimit(Int64 Bytes);
    Int64 CapacityLimit() const;

    // Read-only: the caret moves and text can be copied, but nothing changes it.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool on);
    // Long lines break at word boundaries to the width of the memo (a line then
    // takes several rows); off, they run on past the right edge. Off by default.
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);
    // All lines at once, as a form sets them; the getter copies every line.
    QStringList lines() const;
    void setLines(const QStringList &lines);

    // The caret: y is the line, x the column in UTF-16 units (as QString counts).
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
    using Pos = vcl::TextStore::Pos;
    static constexpr int LeftMargin = 2; // between the border and the text
    static constexpr int TopMargin = 1;
    class LinesAdapter;
    friend class LinesAdapter;
    friend class TMemoAccessible;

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

    // The store and its shape as the view last showed it.
    void textReplaced();
    void linesAppended(vcl::TextStore::Mark from);
    void batchFailed();
    void syncView();
    bool editable() const;

    // Layout of one line, its text in UTF-16 and the conversions to the store's bytes.
    // A line takes one row, or several when wrapped; rows are lineHeight_ apart.
    void layoutLine(QTextLayout &layout, Int64 line) const;
    int rowsOf(Int64 line) const;
    int rowOf(Pos p) const;
    Int64 shownCount() const { return std::min(shownLines_, store_.lineCount()); }
    int lineTop(Int64 line) const;               // y of its first row; past the view when far
    Int64 topShowing(Int64 line, int row) const; // the top line that puts this row at the bottom
    Int64 unitOf(Pos p) const;
    Pos posAtUnit(Int64 line, Int64 unit) const;
    Pos hit(QPointF point) const;
    qreal caretX() const;
    QRect caretRect() const;
    int visibleLines() const; // lines that fit fully, at least one

    Pos selBegin() const { return std::min(anchor_, caret_); }
    Pos selEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }
    void setSelection(Pos anchor, Pos caret);
    void move(Move how, bool keepAnchor);
    Pos moved(Pos from, Move how);
    void ensureCaretVisible();
    void restartBlink();

    // Edits; each keeps the text as it was when memory runs out.
    void replaceSelection(std::string_view utf8);
    void removeRange(Pos from, Pos to);
    bool copySelection();
    void deletePrevious(bool word);
    void deleteNext(bool word);
    void selectWordAt(Pos p);
    void notifyCaret();

    vcl::TextStore store_;
    std::unique_ptr<LinesAdapter> lines_;
    Pos caret_;
    Pos anchor_;
    qreal preferredX_ = -1; // kept while moving up and down
    int xOffset_ = 0;
    Int64 shownLines_ = 1; // frozen inside a batch
    int lineHeight_ = 1;
    bool readOnly_ = false;
    bool wordWrap_ = false;
    bool caretOn_ = false;
    bool dragging_ = false;
    QPointF dragPoint_;
    QBasicTimer blinkTimer_;
    QBasicTimer dragTimer_;
};
