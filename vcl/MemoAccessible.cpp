#include "vcl/MemoAccessible.h"

#include <QApplication>
#include <QTextBoundaryFinder>

#include "vcl/Commands.h"

#include "vcl/Memo.h"

namespace vcl {

namespace {

using Pos = TMemo::Pos;

// The whole text is handed out as the value only while it is this short; longer
// texts are read through the text interface, piece by piece.
constexpr Int64 kValueLimit = 1 << 20;
// Characters, words and sentences are looked for this many units to either side.
constexpr int kNearby = 512;

// A NUL would end the text where the bus carries it; it is shown as the symbol for it.
QString readable(QString text)
{
    text.replace(QChar(u'\0'), QChar(u'\u2400'));
    return text;
}

const TextStore &storeOf(const TMemo *memo)
{
    return memo->store();
}

int offsetOf(const TMemo *memo, Pos p)
{
    return toInt(storeOf(memo).utf16Offset(p));
}

Pos posOf(const TMemo *memo, int offset)
{
    return storeOf(memo).posAtUtf16(offset);
}

} // namespace

MemoAccessible::MemoAccessible(TMemo *memo) : ScreenAccessibleWidget(memo, QAccessible::EditableText) {}

TMemo *MemoAccessible::memo() const
{
    return static_cast<TMemo *>(object());
}

void *MemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MemoAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = memo()->ReadOnly() || !memo()->isEnabled();
    s.editable = !s.readOnly;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString MemoAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return storeOf(memo()).utf16Count() <= kValueLimit ? text(0, characterCount()) : QString();
    return QAccessibleWidget::text(t);
}

void MemoAccessible::setText(QAccessible::Text t, const QString &text)
{
    if (t != QAccessible::Value)
        return QAccessibleWidget::setText(t, text);
    replaceText(0, characterCount(), text);
}

void MemoAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && memo()->hasSelection()) {
        *startOffset = offsetOf(memo(), memo()->selectionStart());
        *endOffset = offsetOf(memo(), memo()->selectionEnd());
    }
}

int MemoAccessible::selectionCount() const
{
    return memo()->hasSelection() ? 1 : 0;
}

void MemoAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void MemoAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        memo()->select(memo()->caret(), memo()->caret());
}

void MemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        memo()->select(posOf(memo(), startOffset), posOf(memo(), endOffset));
}

int MemoAccessible::cursorPosition() const
{
    return offsetOf(memo(), memo()->caret());
}

void MemoAccessible::setCursorPosition(int position)
{
    const Pos p = posOf(memo(), position);
    memo()->select(p, p);
}

// At most textLimit units from startOffset on.
QString MemoAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    if (endOffset < 0 || endOffset > count)
        endOffset = count;
    startOffset = std::max(0, startOffset);
    if (endOffset <= startOffset)
        return {};
    endOffset = static_cast<int>(std::min<Int64>(endOffset, Int64{startOffset} + textLimit));
    try {
        return readable(
            toQString(storeOf(memo()).text(posOf(memo(), startOffset), posOf(memo(), endOffset))));
    } catch (const std::exception &) {
        return {}; // more than memory holds: the bridge gets nothing rather than an exception
    }
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                                         int *endOffset) const
{
    return around(offset, type, -1, startOffset, endOffset);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                                        int *endOffset) const
{
    return around(offset, type, 1, startOffset, endOffset);
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                                     int *endOffset) const
{
    return around(offset, type, 0, startOffset, endOffset);
}

int MemoAccessible::characterCount() const
{
    return toInt(storeOf(memo()).utf16Count());
}

QRect MemoAccessible::characterRect(int offset) const
{
    const QRect r = memo()->characterRect(posOf(memo(), offset));
    if (r.isNull())
        return {};
    return toScreen(memo(), {memo()->viewport()->mapToGlobal(r.topLeft()), r.size()});
}

int MemoAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = memo()->viewport()->mapFromGlobal(fromScreen(memo(), point));
    if (!memo()->viewport()->rect().contains(local))
        return -1;
    return offsetOf(memo(), memo()->positionAt(local));
}

void MemoAccessible::scrollToSubstring(int startIndex, int)
{
    memo()->scrollToLine(posOf(memo(), startIndex).line);
}

// Plain text: one run without attributes covers it all, so that a reader that
// goes from run to run reads the whole text once.
QString MemoAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    const bool inside = offset >= 0 && offset <= count;
    *startOffset = inside ? 0 : -1;
    *endOffset = inside ? count : -1;
    return {};
}

// Edits from outside: refused while a command works, while a modal window
// blocks the memo's, and past the size of a piece (more than any answer may
// carry back), as keys and pastes are kept from the memo then.
bool MemoAccessible::takesEdits() const
{
    const QWidget *modal = QApplication::activeModalWidget();
    const bool blocked = modal && modal != memo()->window() && !modal->isAncestorOf(memo());
    return !vcl::CommandWindow() && !blocked;
}

void MemoAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, {});
}

void MemoAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void MemoAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (text.size() > textLimit || !takesEdits())
        return;
    // An end of -1 is the text's end, as GTK and ATK take it.
    if (endOffset == -1)
        endOffset = characterCount();
    std::string utf8;
    try {
        utf8 = text.toStdString();
    } catch (const std::exception &) {
        return; // too big to convert: nothing changes
    }
    memo()->replaceRange(posOf(memo(), startOffset), posOf(memo(), endOffset), utf8);
}

Int64 MemoAccessible::lineCount() const
{
    const TextStore &store = storeOf(memo());
    return store.lineCount() - (store.lastLineEmpty() ? 1 : 0);
}

quint64 MemoAccessible::revision() const
{
    return memo()->revision();
}

// The row before (-1), at (0) or after (1) offset, of a memo that wraps: a line
// as a screen reader reads it is what one row shows, as the caret moves by rows.
// A line's break ends its last row.
QString MemoAccessible::row(int offset, int which, int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    const auto rowAt = [&](int at, int *start, int *end) {
        const auto [from, to] = memo()->rowAround(posOf(memo(), at));
        *start = offsetOf(memo(), from);
        *end = offsetOf(memo(), to);
        if (to.column == storeOf(memo()).lineLength(to.line) && to.line + 1 < storeOf(memo()).lineCount())
            ++*end; // the line break
    };
    int start = 0, end = 0;
    rowAt(offset, &start, &end);
    if (which < 0) {
        if (start == 0)
            return {};
        rowAt(start - 1, &start, &end);
    } else if (which > 0) {
        if (end >= count || end == start)
            return {};
        rowAt(end, &start, &end);
    }
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
}

// The item before (-1), at (0) or after (1) offset. Lines come straight from the
// store (of a long one, a piece: around the offset, or else its start); characters, words and sentences are
// found in the text around the offset, so that a line's end ends a sentence too.
QString MemoAccessible::around(int offset, QAccessible::TextBoundaryType type, int which, int *startOffset,
                               int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    if (offset == -1)
        offset = count;
    if (offset < 0 || offset > count)
        return {};
    const TextStore &store = storeOf(memo());
    const Pos p = posOf(memo(), offset);

    if (type == QAccessible::NoBoundary) {
        if (which != 0)
            return {};
        const QString all = text(0, count);
        *startOffset = 0;
        *endOffset = static_cast<int>(all.size());
        return all;
    }
    if (type == QAccessible::LineBoundary && memo()->WordWrap())
        return row(offset, which, startOffset, endOffset);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        const Int64 line = p.line + which;
        if (line < 0 || line >= store.lineCount())
            return {};
        int start = offsetOf(memo(), {line, 0});
        const int end = line + 1 < store.lineCount() ? offsetOf(memo(), {line + 1, 0}) : count;
        // Of a line longer than a piece, the piece around the offset.
        if (which == 0 && end - start > textLimit)
            start =
                offsetOf(memo(), posOf(memo(), std::clamp(offset - textLimit / 2, start, end - textLimit)));
        const QString lineText = text(start, end); // with its line break
        *startOffset = start;
        *endOffset = start + static_cast<int>(lineText.size());
        return lineText;
    }

    const int base = offsetOf(memo(), posOf(memo(), std::max(0, offset - kNearby)));
    const QString window = text(base, std::min(count, offset + kNearby));
    const auto finderType = type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                            : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                : QTextBoundaryFinder::Sentence;
    // Item edges in the window: its ends, and where an item starts or ends.
    QList<int> edges;
    QTextBoundaryFinder finder(finderType, window);
    const auto itemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) {
        if (at == 0 || at == window.size() || (finder.boundaryReasons() & itemEdge))
            edges.append(static_cast<int>(at));
        if (at == window.size())
            break;
    }
    const int local = offset - base;
    // The last edge at or before local, then step as asked.
    qsizetype i = std::upper_bound(edges.begin(), edges.end(), local) - edges.begin() - 1;
    if (which > 0)
        i = std::upper_bound(edges.begin(), edges.end(), local) - edges.begin();
    else if (which < 0)
        --i;
    if (i < 0 || i + 1 >= edges.size())
        return {};
    *startOffset = base + edges[i];
    *endOffset = base + edges[i + 1];
    return window.mid(edges[i], edges[i + 1] - edges[i]);
}

} // namespace vcl
