#pragma once
// The memo's layout: which bytes of a line one text layout holds, where a character
// is drawn, the place at a point, and where the caret goes on each move. Only what is
// in view is laid out: unwrapped, every line from the same byte column (the anchor,
// nought unless the caret is far into a long line), so a layout holds what is in
// view and little more; wrapped, a line is laid out whole.

#include <QFont>
#include <QRect>
#include <QString>
#include <string_view>
#include <utility>

#include "vcl/TextStore.h"

class QAbstractScrollArea;
class QTextLayout;

namespace vcl {

// The store's UTF-8 as Qt's UTF-16, and a count as a Qt int (clamped at its ends).
QString toQString(std::string_view utf8);
int toInt(Int64 v);

class MemoLayout {
public:
    using Pos = TextStore::Pos;

    // Bytes [begin, end) of a line, as one layout holds them.
    struct Span {
        Int64 begin = 0;
        Int64 end = 0;
    };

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

    static constexpr int LeftMargin = 2; // between the border and the text
    static constexpr int TopMargin = 1;
    // Character and word steps, a double-click's word and an input method's
    // surrounding text look this many bytes to either side.
    static constexpr Int64 Nearby = 256;
    // The most of one line laid out for the view, however narrow its characters.
    static constexpr Int64 MostInView = 1 << 20;

    // The text of `store` in the viewport of `area`, scrolled by its vertical bar.
    MemoLayout(const TextStore &store, const QAbstractScrollArea &area) : store_(store), area_(area) {}

    // The view's settings, which the memo keeps.
    bool wordWrap = false;
    Int64 xAnchor = 0;    // the byte column unwrapped lines are laid out from
    int xOffset = 0;      // pixels scrolled past the anchor
    Int64 shownLines = 1; // frozen inside a batch
    void setFont(const QFont &font);
    // A wrapped memo that cannot scroll shows its whole text at once: its text is
    // set in the memo's font, or, where that sets it on more rows than the view
    // holds, closer and then smaller until it fits. Again after every change of
    // the text, the view's size or the wrapping.
    void fit();
    const QFont &font() const { return font_; } // the font the text is set in
    int lineHeight() const { return lineHeight_; }

    Int64 shownCount() const { return std::min(shownLines, store_.lineCount()); }
    int topLine() const;      // the first line in view
    int visibleLines() const; // lines that fit fully, at least one

    // Bytes [begin, end) of a line, both moved back to the start of a character.
    Span spanFrom(Int64 line, Int64 begin, Int64 end) const;
    void layoutSpan(QTextLayout &layout, Int64 line, Span span) const;
    Span layoutInView(QTextLayout &layout, Int64 line) const;
    Span layoutAround(QTextLayout &layout, Pos p, Int64 bytes) const;
    // The UTF-16 index in a span's layout of a column (kept within the span), and back.
    int unitIn(Span span, Int64 line, Int64 column) const;
    Pos posIn(Span span, Int64 line, int unit) const;
    int rowsOf(Int64 line) const;
    int rowOf(Pos p) const;
    int lineTop(Int64 line) const;               // y of its first row; past the view when far
    Int64 topShowing(Int64 line, int row) const; // the top line that puts this row at the bottom

    // Where the character at p is drawn (a line's end: a space's width); a null
    // rectangle when it lies left of what the view lays out, or far to its right.
    QRect characterRect(Pos p) const;
    Pos positionAt(QPoint point) const;
    // Where a move takes the caret from `from`; up and down keep to preferredX.
    Pos moved(Pos from, Move how, qreal preferredX) const;
    // The word around p, as its two ends.
    std::pair<Pos, Pos> wordAt(Pos p) const;
    // The row that shows p, as its two ends: a wrapped line shows in several rows,
    // each ending where the next begins; an unwrapped one in one.
    std::pair<Pos, Pos> rowAt(Pos p) const;

private:
    int viewWidth() const;
    int viewHeight() const;

    void use(const QFont &font);
    bool fits(Int64 lines) const;

    const TextStore &store_;
    const QAbstractScrollArea &area_;
    QFont memoFont_;
    QFont font_;
    int lineHeight_ = 1;
};

} // namespace vcl
