#include "vcl/MemoAccessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "vcl/Memo.h"

namespace {

int toInt(Int64 v)
{
    return static_cast<int>(std::clamp<Int64>(v, 0, std::numeric_limits<int>::max()));
}

QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The whole text is handed out as the value only while it is this short; longer
// texts are read through the text interface, piece by piece.
constexpr Int64 valueLimit = 1 << 20;

} // namespace

// Offsets here are UTF-16 units into the whole text with one unit per line break,
// as Qt's accessibility counts them; the store converts them without copying.
class TMemoAccessible final : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    explicit TMemoAccessible(TMemo *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = memo()->isReadOnly() || !memo()->isEnabled();
        s.editable = !s.readOnly;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return store().utf16Count() <= valueLimit ? text(0, characterCount()) : QString();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value)
            return QAccessibleWidget::setText(t, text);
        replaceText(0, characterCount(), text);
    }

    // --- QAccessibleTextInterface

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && memo()->hasSelection()) {
            *startOffset = offsetOf(memo()->selBegin());
            *endOffset = offsetOf(memo()->selEnd());
        }
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            memo()->setSelection(memo()->caret_, memo()->caret_);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            memo()->setSelection(posOf(startOffset), posOf(endOffset));
    }

    int cursorPosition() const override { return offsetOf(memo()->caret_); }
    void setCursorPosition(int position) override
    {
        const Pos p = posOf(position);
        memo()->setSelection(p, p);
    }

    QString text(int startOffset, int endOffset) const override
    {
        const int count = characterCount();
        if (endOffset < 0 || endOffset > count)
            endOffset = count;
        startOffset = std::max(0, startOffset);
        if (endOffset <= startOffset)
            return {};
        try {
            return toQString(store().text(posOf(startOffset), posOf(endOffset)));
        } catch (const std::exception &) {
            return {}; // more than memory holds: the bridge gets nothing rather than an exception
        }
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        return around(offset, type, -1, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        return around(offset, type, 1, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        return around(offset, type, 0, startOffset, endOffset);
    }

    int characterCount() const override { return toInt(store().utf16Count()); }

    QRect characterRect(int offset) const override
    {
        TMemo *m = memo();
        const Pos p = posOf(offset);
        QTextLayout layout;
        m->layoutLine(layout, p.line);
        const auto unit = static_cast<int>(m->unitOf(p));
        QTextLine row = layout.lineForTextPosition(unit);
        if (!row.isValid())
            row = layout.lineAt(layout.lineCount() - 1);
        const int next = layout.nextCursorPosition(unit);
        const qreal x1 = row.cursorToX(unit);
        const qreal x2 =
            next > unit ? row.cursorToX(next) : x1 + QFontMetricsF(m->font()).horizontalAdvance(u' ');
        const int y = m->lineTop(p.line) + row.lineNumber() * m->lineHeight();
        const QRect r(TMemo::LeftMargin - m->xOffset_ + qRound(x1), y, std::max(1, qRound(x2 - x1)),
                      m->lineHeight());
        return QRect(m->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        TMemo *m = memo();
        const QPoint local = m->viewport()->mapFromGlobal(point);
        if (!m->viewport()->rect().contains(local))
            return -1;
        return offsetOf(m->hit(local));
    }

    void scrollToSubstring(int startIndex, int) override
    {
        TMemo *m = memo();
        const Int64 line = posOf(startIndex).line;
        QScrollBar *bar = m->verticalScrollBar();
        if (line < bar->value() || line >= bar->value() + m->visibleLines())
            bar->setValue(toInt(line - m->visibleLines() / 2));
    }

    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset; // plain text: no attributes anywhere
        return {};
    }

    // --- QAccessibleEditableTextInterface

    void deleteText(int startOffset, int endOffset) override
    {
        memo()->removeRange(posOf(startOffset), posOf(endOffset));
    }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        std::string utf8;
        try {
            utf8 = text.toStdString();
        } catch (const std::exception &) {
            return; // too big to convert: nothing changes
        }
        memo()->setSelection(posOf(startOffset), posOf(endOffset));
        memo()->replaceSelection(utf8);
    }

private:
    using Pos = vcl::TextStore::Pos;

    TMemo *memo() const { return static_cast<TMemo *>(object()); }
    const vcl::TextStore &store() const { return memo()->store_; }
    int offsetOf(Pos p) const { return toInt(store().utf16Offset(p)); }
    Pos posOf(int offset) const { return store().posAtUtf16(offset); }

    // A line with its line break (none after the last), and where it starts.
    QString lineWithBreak(Int64 line, int *start) const
    {
        *start = offsetOf({line, 0});
        QString text = toQString(store().line(line));
        if (line + 1 < store().lineCount())
            text += u'\n';
        return text;
    }

    // The item before (-1), at (0) or after (1) offset. Lines come straight from the
    // store; characters, words and sentences are found in the lines around the offset
    // (so a sentence ends where its line does).
    QString around(int offset, QAccessible::TextBoundaryType type, int which, int *startOffset,
                   int *endOffset) const
    {
        *startOffset = *endOffset = -1;
        const int count = characterCount();
        if (offset == -1)
            offset = count;
        if (offset < 0 || offset > count)
            return {};
        const Pos p = posOf(offset);
        const Int64 lines = store().lineCount();

        if (type == QAccessible::NoBoundary) {
            if (which != 0)
                return {};
            *startOffset = 0;
            *endOffset = count;
            return text(0, count);
        }
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            const Int64 line = p.line + which;
            if (line < 0 || line >= lines)
                return {};
            int start = 0;
            QString text = lineWithBreak(line, &start);
            *startOffset = start;
            *endOffset = start + static_cast<int>(text.size());
            return text;
        }

        const Int64 firstLine = std::max<Int64>(0, p.line - 1);
        const Int64 lastLine = std::min(lines - 1, p.line + 1);
        int base = 0;
        QString window;
        for (Int64 line = firstLine; line <= lastLine; ++line) {
            int start = 0;
            window += lineWithBreak(line, &start);
            if (line == firstLine)
                base = start;
        }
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
};

namespace {

QAccessibleInterface *memoAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMemo") && object && object->isWidgetType())
        return new TMemoAccessible(static_cast<TMemo *>(object));
    return nullptr;
}

} // namespace

namespace vcl {

void installMemoAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(memoAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace vcl
