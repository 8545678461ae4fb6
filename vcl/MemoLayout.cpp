#include "vcl/MemoLayout.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vcl {

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

int toInt(Int64 v)
{
    return static_cast<int>(std::clamp<Int64>(v, 0, std::numeric_limits<int>::max()));
}

namespace {

// The caret position nearest x on a row. The end of a wrapped row is the start of
// the next, so a row that goes on below keeps the caret before its last character.
int unitInRow(const QTextLayout &layout, int row, qreal x)
{
    const QTextLine line = layout.lineAt(row);
    const int unit = line.xToCursor(x);
    const int end = line.textStart() + line.textLength();
    if (row + 1 < layout.lineCount() && unit >= end)
        return layout.previousCursorPosition(end);
    return unit;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

} // namespace

void MemoLayout::setFont(const QFont &font)
{
    memoFont_ = font;
    fit();
}

void MemoLayout::use(const QFont &font)
{
    font_ = font;
    lineHeight_ = std::max(1, QFontMetrics(font).lineSpacing());
}

bool MemoLayout::fits(Int64 lines) const
{
    const int room = viewHeight() - TopMargin;
    Int64 rows = 0;
    for (Int64 line = 0; line < lines && rows * lineHeight_ <= room; ++line)
        rows += rowsOf(line);
    return rows * lineHeight_ <= room;
}

// Where the font sets the text too wide or too tall for the view (a font wider
// than the one the form was made for, or a font engine's whole-pixel widths, as
// Windows' GDI sets them), its letters are set up to a tenth closer, and failing
// that its size made smaller, down to a size still readable. With the font the
// form was made for nothing changes.
void MemoLayout::fit()
{
    use(memoFont_);
    if (!wordWrap || area_.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        return;
    // The empty line after a closing line break takes no room of its own.
    const Int64 lines = store_.lineCount() - (store_.lastLineEmpty() ? 1 : 0);
    const int room = viewHeight() - TopMargin;
    constexpr int kSmallestRow = 6;
    if (lines <= 0 || room <= 0 || lines > room / kSmallestRow || fits(lines))
        return; // fits as it is, or in no readable size
    const bool inPoints = memoFont_.pointSizeF() > 0;
    const qreal size = inPoints ? memoFont_.pointSizeF() : memoFont_.pixelSize();
    const qreal step = inPoints ? 0.5 : 1;
    const qreal smallest = inPoints ? 6 : 8;
    // Closer from whatever spacing the font has, when it has one in percent.
    const bool percent =
        memoFont_.letterSpacingType() == QFont::PercentageSpacing || memoFont_.letterSpacing() == 0;
    const qreal spacing = percent && memoFont_.letterSpacing() > 0 ? memoFont_.letterSpacing() : 100;
    const int closest = percent ? 10 : 0;
    const auto fitsIn = [&](qreal s, int closer) {
        QFont f = memoFont_;
        if (inPoints)
            f.setPointSizeF(s);
        else
            f.setPixelSize(static_cast<int>(s));
        if (percent)
            f.setLetterSpacing(QFont::PercentageSpacing, spacing * (100 - closer) / 100);
        use(f);
        return fits(lines);
    };
    // The largest size that fits at the closest spacing, then the widest spacing
    // that fits at that size; where none fits, the last tried, which shows the most.
    for (qreal s = size; s >= smallest; s -= step) {
        if (!fitsIn(s, closest))
            continue;
        for (int closer = 0; closer < closest; ++closer)
            if (fitsIn(s, closer))
                return;
        fitsIn(s, closest);
        return;
    }
}

int MemoLayout::viewWidth() const
{
    return area_.viewport()->width();
}

int MemoLayout::viewHeight() const
{
    return area_.viewport()->height();
}

int MemoLayout::topLine() const
{
    return area_.verticalScrollBar()->value();
}

int MemoLayout::visibleLines() const
{
    return std::max(1, (viewHeight() - TopMargin) / lineHeight_);
}

// Bytes [begin, end) of a line, both moved back to the start of a character.
MemoLayout::Span MemoLayout::spanFrom(Int64 line, Int64 begin, Int64 end) const
{
    const std::string_view text = store_.line(line);
    const auto n = static_cast<Int64>(text.size());
    const auto snap = [&](Int64 c) {
        c = std::clamp<Int64>(c, 0, n);
        while (c > 0 && c < n &&
               vcl::utf8::isContinuation(static_cast<unsigned char>(text[static_cast<size_t>(c)])))
            --c;
        return c;
    };
    const Int64 b = snap(begin);
    return {b, std::max(b, snap(end))};
}

void MemoLayout::layoutSpan(QTextLayout &layout, Int64 line, Span span) const
{
    const std::string_view text =
        store_.line(line).substr(static_cast<size_t>(span.begin), static_cast<size_t>(span.end - span.begin));
    layout.setText(toQString(text));
    layout.setFont(font_);
    QTextOption option;
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    if (!wordWrap) {
        layout.createLine(); // one row, as long as the text
    } else {
        const int width = std::max(1, viewWidth() - 2 * LeftMargin);
        for (int row = 0;; ++row) {
            QTextLine tl = layout.createLine();
            if (!tl.isValid())
                break;
            tl.setLineWidth(width);
            tl.setPosition(QPointF(0, row * lineHeight_));
        }
    }
    layout.endLayout();
}

// What of a line the view shows: unwrapped, from the anchor to past the right edge
// (guessed from the font's average width, and grown while too short); wrapped, all.
MemoLayout::Span MemoLayout::layoutInView(QTextLayout &layout, Int64 line) const
{
    const Int64 length = store_.lineLength(line);
    if (wordWrap) {
        layoutSpan(layout, line, {0, length});
        return {0, length};
    }
    const Int64 begin = spanFrom(line, xAnchor, xAnchor).begin;
    const int needed = xOffset + viewWidth();
    const int average = std::max(1, QFontMetrics(font_).averageCharWidth());
    for (Int64 bytes = std::max<Int64>(64, Int64{needed} / average * 4);; bytes *= 4) {
        const Span span = spanFrom(line, begin, begin + bytes);
        layoutSpan(layout, line, span);
        if (span.end >= length || bytes >= MostInView || layout.lineAt(0).naturalTextWidth() > needed)
            return span;
    }
}

// A few characters to either side of p, for steps and words that need no geometry.
MemoLayout::Span MemoLayout::layoutAround(QTextLayout &layout, Pos p, Int64 bytes) const
{
    const Span span = spanFrom(p.line, p.column - bytes, p.column + bytes + 4);
    layoutSpan(layout, p.line, span);
    return span;
}

// The UTF-16 index in a span's layout of a column (kept within the span).
int MemoLayout::unitIn(Span span, Int64 line, Int64 column) const
{
    const Int64 c = std::clamp(column, span.begin, span.end);
    return static_cast<int>(
        vcl::utf8::utf16Units(store_.line(line).data() + span.begin, static_cast<size_t>(c - span.begin)));
}

MemoLayout::Pos MemoLayout::posIn(Span span, Int64 line, int unit) const
{
    const std::string_view text =
        store_.line(line).substr(static_cast<size_t>(span.begin), static_cast<size_t>(span.end - span.begin));
    return {line, span.begin + static_cast<Int64>(vcl::utf8::byteOfUnit(text, unit))};
}

int MemoLayout::rowsOf(Int64 line) const
{
    if (!wordWrap)
        return 1;
    QTextLayout layout;
    layoutInView(layout, line);
    return std::max(1, layout.lineCount());
}

int MemoLayout::rowOf(Pos p) const
{
    if (!wordWrap)
        return 0;
    QTextLayout layout;
    const Span span = layoutInView(layout, p.line);
    return std::max(0, layout.lineForTextPosition(unitIn(span, p.line, p.column)).lineNumber());
}

std::pair<MemoLayout::Pos, MemoLayout::Pos> MemoLayout::rowAt(Pos p) const
{
    p = store_.clamp(p);
    const std::pair<Pos, Pos> whole{{p.line, 0}, {p.line, store_.lineLength(p.line)}};
    if (!wordWrap)
        return whole;
    QTextLayout layout;
    const Span span = layoutInView(layout, p.line);
    const QTextLine row = layout.lineForTextPosition(unitIn(span, p.line, p.column));
    if (!row.isValid())
        return whole;
    return {posIn(span, p.line, row.textStart()), posIn(span, p.line, row.textStart() + row.textLength())};
}

int MemoLayout::lineTop(Int64 line) const
{
    const Int64 top = topLine();
    const int beyond = viewHeight() + lineHeight_;
    if (!wordWrap)
        return static_cast<int>(std::clamp<Int64>(TopMargin + (line - top) * lineHeight_, -beyond, beyond));
    if (line < top)
        return -beyond;
    int y = TopMargin;
    for (Int64 l = top; l < line && y < beyond; ++l)
        y += rowsOf(l) * lineHeight_;
    return std::min(y, beyond);
}

// The view scrolls by whole lines; this is the first line of the view whose last
// full row is the given row of the given line.
Int64 MemoLayout::topShowing(Int64 line, int row) const
{
    const int rows = visibleLines();
    if (!wordWrap)
        return std::max<Int64>(0, line - rows + 1);
    int used = row + 1;
    Int64 top = line;
    while (top > 0) {
        const int r = rowsOf(top - 1);
        if (used + r > rows)
            break;
        used += r;
        --top;
    }
    return top;
}

// The one place a character's geometry is worked out: the caret, the accessible
// interface and the horizontal scrolling all come here.
QRect MemoLayout::characterRect(Pos p) const
{
    p = store_.clamp(p);
    QTextLayout layout;
    Span span;
    if (wordWrap) {
        span = layoutInView(layout, p.line);
    } else {
        const Int64 begin = spanFrom(p.line, xAnchor, xAnchor).begin;
        if (p.column < begin || p.column - begin > MostInView)
            return {};
        span = spanFrom(p.line, begin, p.column + 16); // a little past it, shaped as painted
        layoutSpan(layout, p.line, span);
    }
    const int unit = unitIn(span, p.line, p.column);
    QTextLine row = layout.lineForTextPosition(unit);
    if (!row.isValid())
        row = layout.lineAt(layout.lineCount() - 1);
    const int next = layout.nextCursorPosition(unit);
    const qreal x1 = row.cursorToX(unit);
    const qreal x2 = next > unit ? row.cursorToX(next) : x1 + QFontMetricsF(font_).horizontalAdvance(u' ');
    const int y = lineTop(p.line) + row.lineNumber() * lineHeight_;
    return {LeftMargin - xOffset + qRound(x1), y, std::max(1, qRound(x2 - x1)), lineHeight_};
}

MemoLayout::Pos MemoLayout::positionAt(QPoint point) const
{
    const Int64 lines = shownCount();
    const qreal y = point.y() - TopMargin;
    QTextLayout layout;
    Int64 line = topLine();
    int row = 0;
    Span span;
    if (!wordWrap || y < 0) {
        line = std::clamp<Int64>(line + static_cast<Int64>(std::floor(y / lineHeight_)), 0, lines - 1);
        span = layoutInView(layout, line);
        row = y < 0 ? layout.lineCount() - 1 : 0;
    } else {
        for (qreal rest = y;; ++line) {
            span = layoutInView(layout, line);
            const int rows = layout.lineCount();
            if (rest < rows * lineHeight_ || line + 1 >= lines) {
                row = std::clamp(static_cast<int>(rest / lineHeight_), 0, rows - 1);
                break;
            }
            rest -= rows * lineHeight_;
        }
    }
    return posIn(span, line, unitInRow(layout, row, point.x() - LeftMargin + xOffset));
}

MemoLayout::Pos MemoLayout::moved(Pos from, Move how, qreal preferredX) const
{
    const Int64 lines = shownCount();
    const Int64 length = store_.lineLength(from.line);
    QTextLayout layout;
    switch (how) {
    case Move::Left:
    case Move::WordLeft: {
        if (from.column == 0)
            return from.line > 0 ? Pos{from.line - 1, store_.lineLength(from.line - 1)} : from;
        const Span span = layoutAround(layout, from, Nearby);
        const auto mode = how == Move::Left ? QTextLayout::SkipCharacters : QTextLayout::SkipWords;
        return posIn(span, from.line,
                     layout.previousCursorPosition(unitIn(span, from.line, from.column), mode));
    }
    case Move::Right:
    case Move::WordRight: {
        if (from.column >= length)
            return from.line + 1 < lines ? Pos{from.line + 1, 0} : from;
        const Span span = layoutAround(layout, from, Nearby);
        const auto mode = how == Move::Right ? QTextLayout::SkipCharacters : QTextLayout::SkipWords;
        return posIn(span, from.line, layout.nextCursorPosition(unitIn(span, from.line, from.column), mode));
    }
    case Move::Up:
    case Move::Down:
    case Move::PageUp:
    case Move::PageDown: {
        const bool down = how == Move::Down || how == Move::PageDown;
        const int steps = how == Move::Up || how == Move::Down ? 1 : visibleLines();
        Int64 line = from.line;
        int row = rowOf(from);
        if (!wordWrap) {
            line = std::clamp<Int64>(from.line + (down ? steps : -steps), 0, lines - 1);
        } else {
            for (int i = 0; i < steps; ++i) { // row by row
                if (down && row + 1 < rowsOf(line))
                    ++row;
                else if (down && line + 1 < lines)
                    ++line, row = 0;
                else if (!down && row > 0)
                    --row;
                else if (!down && line > 0)
                    row = rowsOf(--line) - 1;
                else
                    break;
            }
        }
        if (line == from.line && row == rowOf(from))
            return from;
        const Span span = layoutInView(layout, line);
        return posIn(span, line, unitInRow(layout, row, preferredX));
    }
    case Move::LineStart:
        return {from.line, 0};
    case Move::LineEnd:
        return {from.line, length};
    case Move::Start:
        return {0, 0};
    case Move::End:
        return {lines - 1, store_.lineLength(lines - 1)};
    }
    return from;
}

std::pair<MemoLayout::Pos, MemoLayout::Pos> MemoLayout::wordAt(Pos p) const
{
    const Span span = spanFrom(p.line, p.column - Nearby, p.column + Nearby + 4);
    const QString text = toQString(store_.line(p.line).substr(static_cast<size_t>(span.begin),
                                                              static_cast<size_t>(span.end - span.begin)));
    auto start = static_cast<qsizetype>(unitIn(span, p.line, p.column));
    auto end = start;
    while (start > 0 && isWordChar(text[start - 1]))
        --start;
    while (end < text.size() && isWordChar(text[end]))
        ++end;
    return {posIn(span, p.line, static_cast<int>(start)), posIn(span, p.line, static_cast<int>(end))};
}

} // namespace vcl
