#include "vcl/Memo.h"

#include "vcl/Forms.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include "vcl/MemoAccessible.h"

namespace {

// Accessibility events carry the changed text; beyond this many bytes they are not
// sent (an edit that big is a new listing, and a client reads the text afresh).
constexpr Int64 accessibleTextLimit = 1 << 16;

QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

int toInt(Int64 v)
{
    return static_cast<int>(std::clamp<Int64>(v, 0, std::numeric_limits<int>::max()));
}

[[noreturn]] void listOutOfMemory()
{
    throw EOutOfMemory("Out of memory while growing the list");
}

// Printable text from a key press; control characters and Ctrl shortcuts are not.
bool isTypedText(const QKeyEvent *e)
{
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier))
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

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

// The memo's lines as the program sees them. A batch that clears the memo builds
// its lines in a store of their own and shows them at EndUpdate, so that running
// out of memory half-way loses nothing.
class TMemo::LinesAdapter final : public TStrings {
public:
    explicit LinesAdapter(TMemo *memo) : memo_(memo) {}

    bool updating() const { return depth_ > 0; }

    // A command that failed or was cancelled half-way through a batch never ends
    // it: back to the lines from before BeginUpdate, as when memory runs out.
    void abandon()
    {
        if (depth_ == 0)
            return;
        pending_.reset();
        memo_->store_.truncate(mark_);
        depth_ = 0;
        memo_->batchFailed();
    }

    void BeginUpdate() override
    {
        if (depth_++ == 0)
            mark_ = memo_->store_.mark();
    }

    void EndUpdate() override
    {
        if (depth_ == 0 || --depth_ > 0)
            return;
        if (pending_) {
            memo_->store_ = std::move(*pending_);
            pending_.reset();
            memo_->textReplaced();
        } else {
            memo_->linesAppended(mark_);
        }
    }

    void Clear() override
    {
        if (depth_ == 0) {
            memo_->store_.clear();
            memo_->textReplaced();
            return;
        }
        try {
            if (pending_)
                pending_->clear();
            else
                pending_.emplace(memo_->store_.limits(), memo_->store_.capacityLimit());
        } catch (const EOutOfMemory &) {
            fail();
        } catch (const std::bad_alloc &) {
            fail();
        }
    }

    Integer Add(std::string_view S) override
    {
        // The listing's path: an append that needs nothing else, the rest out of line.
        Int64 index;
        if (depth_ > 0 && target().tryAppend(S, index))
            return static_cast<Integer>(index);
        return addSlowly(S);
    }

    Integer Count() const override { return static_cast<Integer>(countOf(target())); }

    String Strings(Integer Index) const override
    {
        const vcl::TextStore &store = target();
        if (Index < 0 || Index >= countOf(store))
            throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
        return String(store.line(Index));
    }

private:
    // The empty line after the last line break is where the caret goes, not a line.
    static Int64 countOf(const vcl::TextStore &s) { return s.lineCount() - (s.lastLineEmpty() ? 1 : 0); }
    vcl::TextStore &target() { return pending_ ? *pending_ : memo_->store_; }
    const vcl::TextStore &target() const { return pending_ ? *pending_ : memo_->store_; }

    [[gnu::noinline]] Integer addSlowly(std::string_view S)
    {
        vcl::TextStore &store = target();
        const auto index = static_cast<Integer>(countOf(store));
        const auto mark = store.mark();
        try {
            store.addLine(S); // changes nothing when it fails
        } catch (const EOutOfMemory &) {
            failed();
        } catch (const std::bad_alloc &) {
            failed();
        } catch (const std::length_error &) {
            failed();
        }
        if (depth_ == 0)
            memo_->linesAppended(mark);
        return index;
    }

    [[noreturn]] void failed()
    {
        if (depth_ > 0)
            fail();
        listOutOfMemory();
    }

    // Back to the lines from before BeginUpdate, with the batch over: the program has
    // no way to call EndUpdate after the exception.
    [[noreturn]] void fail()
    {
        pending_.reset();
        memo_->store_.truncate(mark_);
        depth_ = 0;
        memo_->batchFailed();
        listOutOfMemory();
    }

    TMemo *memo_;
    std::optional<vcl::TextStore> pending_;
    vcl::TextStore::Mark mark_;
    int depth_ = 0;
};

TMemo::TMemo(QWidget *parent)
    : TControlOf<QAbstractScrollArea>(parent), lines_(std::make_unique<LinesAdapter>(this))
{
    vcl::installMemoAccessibility();
    connect(vcl::commandEvents(), &vcl::TCommandEvents::failed, this, [this] { lines_->abandon(); });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // A flat memo: one plain line around a white field, like a single border on the platform.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    lineHeight_ = std::max(1, QFontMetrics(font()).lineSpacing());
    store_.addLine(""); // one empty line, within the first block's room
    shownLines_ = store_.lineCount();
    syncView();
}

TMemo::~TMemo() = default;

TStrings *TMemo::Lines()
{
    return lines_.get();
}

void TMemo::SetCapacityLimit(Int64 Bytes)
{
    store_.setCapacityLimit(Bytes);
}

Int64 TMemo::CapacityLimit() const
{
    return store_.capacityLimit();
}

bool TMemo::editable() const
{
    return isEnabled() && !readOnly_ && !lines_->updating();
}

void TMemo::setReadOnly(bool on)
{
    readOnly_ = on;
    setAttribute(Qt::WA_InputMethodEnabled, !on);
}

void TMemo::setWordWrap(bool on)
{
    wordWrap_ = on;
    xOffset_ = 0;
    syncView();
    viewport()->update();
}

QStringList TMemo::lines() const
{
    QStringList out;
    for (Integer i = 0; i < lines_->Count(); ++i)
        out.append(QString::fromStdString(lines_->Strings(i)));
    return out;
}

void TMemo::setLines(const QStringList &lines)
{
    lines_->BeginUpdate();
    lines_->Clear();
    for (const QString &line : lines)
        lines_->Add(line.toStdString());
    lines_->EndUpdate();
}

// ----- keeping the view in step with the store --------------------------------------

void TMemo::textReplaced()
{
    caret_ = anchor_ = Pos{};
    preferredX_ = -1;
    xOffset_ = 0;
    shownLines_ = store_.lineCount();
    syncView();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    notifyCaret();
}

void TMemo::linesAppended(vcl::TextStore::Mark from)
{
    shownLines_ = store_.lineCount();
    syncView();
    viewport()->update();
    if (QAccessible::isActive()) {
        const Pos start{from.lines - 1, from.lastLineBytes};
        if (store_.byteCount() - store_.byteOffset(start) <= accessibleTextLimit) {
            QAccessibleTextInsertEvent event(this, toInt(store_.utf16Offset(start)),
                                             toQString(store_.text(start, store_.end())));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void TMemo::batchFailed()
{
    shownLines_ = store_.lineCount();
    syncView();
    viewport()->update();
}

void TMemo::syncView()
{
    caret_ = store_.clamp(caret_);
    anchor_ = store_.clamp(anchor_);
    const int page = visibleLines();
    const Int64 last = shownCount() - 1;
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    bar->setRange(0, toInt(topShowing(last, rowsOf(last) - 1)));
}

int TMemo::topLine() const
{
    return verticalScrollBar()->value();
}

int TMemo::visibleLines() const
{
    return std::max(1, (viewport()->height() - TopMargin) / lineHeight_);
}

// ----- layout -----------------------------------------------------------------------

void TMemo::layoutLine(QTextLayout &layout, Int64 line) const
{
    layout.setText(toQString(store_.line(line)));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    if (!wordWrap_) {
        layout.createLine(); // one row, as long as the text
    } else {
        const int width = std::max(1, viewport()->width() - 2 * LeftMargin);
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

int TMemo::rowsOf(Int64 line) const
{
    if (!wordWrap_)
        return 1;
    QTextLayout layout;
    layoutLine(layout, line);
    return std::max(1, layout.lineCount());
}

int TMemo::rowOf(Pos p) const
{
    if (!wordWrap_)
        return 0;
    QTextLayout layout;
    layoutLine(layout, p.line);
    return std::max(0, layout.lineForTextPosition(static_cast<int>(unitOf(p))).lineNumber());
}

int TMemo::lineTop(Int64 line) const
{
    const Int64 top = topLine();
    const int beyond = viewport()->height() + lineHeight_;
    if (!wordWrap_)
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
Int64 TMemo::topShowing(Int64 line, int row) const
{
    const int rows = visibleLines();
    if (!wordWrap_)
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

Int64 TMemo::unitOf(Pos p) const
{
    return vcl::utf8::unitOfByte(store_.line(p.line), static_cast<size_t>(p.column));
}

TMemo::Pos TMemo::posAtUnit(Int64 line, Int64 unit) const
{
    return {line, static_cast<Int64>(vcl::utf8::byteOfUnit(store_.line(line), unit))};
}

TMemo::Pos TMemo::hit(QPointF point) const
{
    const Int64 lines = shownCount();
    const qreal y = point.y() - TopMargin;
    QTextLayout layout;
    Int64 line = topLine();
    int row = 0;
    if (!wordWrap_ || y < 0) {
        line = std::clamp<Int64>(line + static_cast<Int64>(std::floor(y / lineHeight_)), 0, lines - 1);
        layoutLine(layout, line);
        row = y < 0 ? layout.lineCount() - 1 : 0;
    } else {
        for (qreal rest = y;; ++line) {
            layoutLine(layout, line);
            const int rows = layout.lineCount();
            if (rest < rows * lineHeight_ || line + 1 >= lines) {
                row = std::clamp(static_cast<int>(rest / lineHeight_), 0, rows - 1);
                break;
            }
            rest -= rows * lineHeight_;
        }
    }
    return posAtUnit(line, unitInRow(layout, row, point.x() - LeftMargin + xOffset_));
}

qreal TMemo::caretX() const
{
    QTextLayout layout;
    layoutLine(layout, caret_.line);
    const auto unit = static_cast<int>(unitOf(caret_));
    QTextLine row = layout.lineForTextPosition(unit);
    if (!row.isValid())
        row = layout.lineAt(layout.lineCount() - 1);
    return row.cursorToX(unit);
}

QRect TMemo::caretRect() const
{
    const int y = lineTop(caret_.line) + rowOf(caret_) * lineHeight_;
    const int x = LeftMargin - xOffset_ + qRound(caretX());
    return {x - 2, y, 5, lineHeight_};
}

// ----- painting ---------------------------------------------------------------------

void TMemo::paintEvent(QPaintEvent *e)
{
    QPainter painter(viewport());
    const QRect area = e->rect();
    const Int64 lines = shownCount();
    const Int64 top = topLine();
    const QPalette &pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const Pos from = selBegin(), to = selEnd();
    const bool showCaret = caretOn_ && hasFocus();
    const qreal breakWidth = QFontMetricsF(font()).horizontalAdvance(u' ');

    Int64 line = top;
    int y = TopMargin;
    if (!wordWrap_) { // one row a line: start at the first row in the area
        const int skip = std::max(0, (area.top() - TopMargin) / lineHeight_);
        line += skip;
        y += skip * lineHeight_;
    }
    QTextLayout layout;
    for (; line < lines && y <= area.bottom(); ++line) {
        layoutLine(layout, line);
        const int rows = layout.lineCount();
        const QPointF origin(LeftMargin - xOffset_, y);
        y += rows * lineHeight_;
        if (y <= area.top())
            continue;
        QList<QTextLayout::FormatRange> selection;
        if (from != to && line >= from.line && line <= to.line) {
            const auto start = static_cast<int>(line == from.line ? unitOf(from) : 0);
            const auto end = static_cast<int>(line == to.line ? unitOf(to) : layout.text().size());
            if (end > start) {
                QTextLayout::FormatRange range;
                range.start = start;
                range.length = end - start;
                range.format.setBackground(pal.brush(QPalette::Highlight));
                range.format.setForeground(pal.brush(QPalette::HighlightedText));
                selection.append(range);
            }
            if (line < to.line) { // the line break is selected too: show it as a space
                const QTextLine lastRow = layout.lineAt(rows - 1);
                painter.fillRect(QRectF(origin.x() + lastRow.naturalTextWidth(),
                                        origin.y() + (rows - 1) * lineHeight_, breakWidth, lineHeight_),
                                 pal.brush(QPalette::Highlight));
            }
        }
        layout.draw(&painter, origin, selection);
        if (showCaret && line == caret_.line)
            layout.drawCursor(&painter, origin, static_cast<int>(unitOf(caret_)), 1);
    }
}

void TMemo::resizeEvent(QResizeEvent *e)
{
    TControlOf<QAbstractScrollArea>::resizeEvent(e);
    syncView();
}

void TMemo::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TMemo::changeEvent(QEvent *e)
{
    TControlOf<QAbstractScrollArea>::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        lineHeight_ = std::max(1, QFontMetrics(font()).lineSpacing());
        syncView();
        viewport()->update();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

// ----- caret and selection ----------------------------------------------------------

void TMemo::restartBlink()
{
    caretOn_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash >= 2 && hasFocus())
        blinkTimer_.start(flash / 2, this);
    else
        blinkTimer_.stop();
}

void TMemo::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == blinkTimer_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update(caretRect());
    } else if (e->timerId() == dragTimer_.timerId()) {
        setSelection(anchor_, hit(dragPoint_)); // past an edge: scrolls a little each tick
    } else {
        TControlOf<QAbstractScrollArea>::timerEvent(e);
    }
}

void TMemo::focusInEvent(QFocusEvent *e)
{
    TControlOf<QAbstractScrollArea>::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent *e)
{
    TControlOf<QAbstractScrollArea>::focusOutEvent(e);
    blinkTimer_.stop();
    caretOn_ = false;
    viewport()->update();
}

void TMemo::ensureCaretVisible()
{
    QScrollBar *bar = verticalScrollBar();
    const int row = rowOf(caret_);
    if (caret_.line < bar->value())
        bar->setValue(toInt(caret_.line));
    else if (lineTop(caret_.line) + (row + 1) * lineHeight_ > viewport()->height())
        bar->setValue(toInt(topShowing(caret_.line, row)));
    if (wordWrap_) {
        xOffset_ = 0;
        return;
    }
    const int x = qRound(caretX());
    const int width = std::max(1, viewport()->width() - 2 * LeftMargin - 1);
    if (x < xOffset_)
        xOffset_ = std::max(0, x - width / 4);
    else if (x > xOffset_ + width)
        xOffset_ = x - width + width / 4;
}

void TMemo::setSelection(Pos anchor, Pos caret)
{
    const bool hadSelection = hasSelection();
    anchor_ = store_.clamp(anchor);
    caret_ = store_.clamp(caret);
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    if (QAccessible::isActive() && (hadSelection || hasSelection())) {
        QAccessibleTextSelectionEvent event(this, toInt(store_.utf16Offset(selBegin())),
                                            toInt(store_.utf16Offset(selEnd())));
        QAccessible::updateAccessibility(&event);
    }
    notifyCaret();
}

void TMemo::notifyCaret()
{
    if (!QAccessible::isActive()) // no client listening: skip working out the offset
        return;
    QAccessibleTextCursorEvent event(this, toInt(store_.utf16Offset(caret_)));
    QAccessible::updateAccessibility(&event);
}

QPoint TMemo::caretPos() const
{
    return {toInt(unitOf(caret_)), toInt(caret_.line)};
}

void TMemo::setCaretPos(QPoint pos, bool keepAnchor)
{
    const Int64 line = std::clamp<Int64>(pos.y(), 0, shownCount() - 1);
    const Pos p = posAtUnit(line, std::max(0, pos.x()));
    preferredX_ = -1;
    setSelection(keepAnchor ? anchor_ : p, p);
}

TMemo::Pos TMemo::moved(Pos from, Move how)
{
    const Int64 lines = shownCount();
    const Int64 length = store_.lineLength(from.line);
    QTextLayout layout;
    switch (how) {
    case Move::Left:
    case Move::WordLeft:
        if (from.column == 0)
            return from.line > 0 ? Pos{from.line - 1, store_.lineLength(from.line - 1)} : from;
        layoutLine(layout, from.line);
        return posAtUnit(from.line,
                         layout.previousCursorPosition(static_cast<int>(unitOf(from)),
                                                       how == Move::Left ? QTextLayout::SkipCharacters
                                                                         : QTextLayout::SkipWords));
    case Move::Right:
    case Move::WordRight:
        if (from.column >= length)
            return from.line + 1 < lines ? Pos{from.line + 1, 0} : from;
        layoutLine(layout, from.line);
        return posAtUnit(from.line, layout.nextCursorPosition(static_cast<int>(unitOf(from)),
                                                              how == Move::Right ? QTextLayout::SkipCharacters
                                                                                 : QTextLayout::SkipWords));
    case Move::Up:
    case Move::Down:
    case Move::PageUp:
    case Move::PageDown: {
        const bool down = how == Move::Down || how == Move::PageDown;
        const int steps = how == Move::Up || how == Move::Down ? 1 : visibleLines();
        Int64 line = from.line;
        int row = rowOf(from);
        if (!wordWrap_) {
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
        layoutLine(layout, line);
        return posAtUnit(line, unitInRow(layout, row, preferredX_));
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

void TMemo::move(Move how, bool keepAnchor)
{
    const bool vertical =
        how == Move::Up || how == Move::Down || how == Move::PageUp || how == Move::PageDown;
    if (!vertical)
        preferredX_ = -1;
    else if (preferredX_ < 0)
        preferredX_ = caretX();
    Pos target;
    if (!keepAnchor && hasSelection() && (how == Move::Left || how == Move::Right))
        target = how == Move::Left ? selBegin() : selEnd(); // collapse first, as editors do
    else
        target = moved(caret_, how);
    if (how == Move::PageUp || how == Move::PageDown) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + (how == Move::PageDown ? bar->pageStep() : -bar->pageStep()));
    }
    setSelection(keepAnchor ? anchor_ : target, target);
}

void TMemo::SelectAll()
{
    preferredX_ = -1;
    const Int64 last = shownCount() - 1;
    setSelection({0, 0}, {last, store_.lineLength(last)});
}

String TMemo::SelText() const
{
    return store_.text(selBegin(), selEnd());
}

void TMemo::selectWordAt(Pos p)
{
    const QString text = toQString(store_.line(p.line));
    auto start = static_cast<qsizetype>(unitOf(p));
    auto end = start;
    while (start > 0 && isWordChar(text[start - 1]))
        --start;
    while (end < text.size() && isWordChar(text[end]))
        ++end;
    preferredX_ = -1;
    setSelection(posAtUnit(p.line, start), posAtUnit(p.line, end));
}

// ----- editing ----------------------------------------------------------------------

// Where p, at or after `to`, lands once [from, to) is gone.
static vcl::TextStore::Pos afterRemoval(vcl::TextStore::Pos p, vcl::TextStore::Pos from,
                                        vcl::TextStore::Pos to)
{
    if (p.line == to.line)
        return {from.line, from.column + p.column - to.column};
    return {p.line - (to.line - from.line), p.column};
}

void TMemo::replaceSelection(std::string_view utf8)
{
    if (!editable()) {
        QApplication::beep();
        return;
    }
    const Pos from = selBegin(), to = selEnd();
    const bool tell = QAccessible::isActive();
    const int offset = tell ? toInt(store_.utf16Offset(from)) : 0;
    QString removed;
    Pos end;
    try {
        if (tell && from != to && store_.byteOffset(to) - store_.byteOffset(from) <= accessibleTextLimit)
            removed = toQString(store_.text(from, to));
        // Insert before removing: when memory runs out the selection is still there.
        end = store_.insert(to, utf8);
    } catch (const std::exception &) {
        QApplication::beep();
        return;
    }
    try {
        store_.remove(from, to);
        end = afterRemoval(end, from, to);
    } catch (const std::exception &) {
        QApplication::beep(); // both texts stay; nothing is lost
    }
    shownLines_ = store_.lineCount();
    preferredX_ = -1;
    syncView();
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, offset, removed);
        QAccessible::updateAccessibility(&event);
    }
    if (tell && !utf8.empty() && static_cast<Int64>(utf8.size()) <= accessibleTextLimit) {
        QAccessibleTextInsertEvent event(this, offset, toQString(utf8));
        QAccessible::updateAccessibility(&event);
    }
    setSelection(end, end);
}

void TMemo::removeRange(Pos from, Pos to)
{
    if (from > to)
        std::swap(from, to);
    if (from == to)
        return;
    if (!editable()) {
        QApplication::beep();
        return;
    }
    QString removed;
    try {
        if (QAccessible::isActive() && store_.byteOffset(to) - store_.byteOffset(from) <= accessibleTextLimit)
            removed = toQString(store_.text(from, to));
        store_.remove(from, to);
    } catch (const std::exception &) {
        QApplication::beep();
        return;
    }
    shownLines_ = store_.lineCount();
    preferredX_ = -1;
    syncView();
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, toInt(store_.utf16Offset(from)), removed);
        QAccessible::updateAccessibility(&event);
    }
    setSelection(from, from);
}

void TMemo::ClearSelection()
{
    removeRange(selBegin(), selEnd());
}

// Backspace takes one code point, so that an accent typed after its letter goes alone.
void TMemo::deletePrevious(bool word)
{
    if (hasSelection())
        return ClearSelection();
    Pos target = caret_;
    if (word) {
        target = moved(caret_, Move::WordLeft);
    } else if (caret_.column > 0) {
        const std::string_view line = store_.line(caret_.line);
        do
            --target.column;
        while (target.column > 0 && vcl::utf8::isContinuation(static_cast<unsigned char>(
                                        line[static_cast<size_t>(target.column)])));
    } else if (caret_.line > 0) {
        target = {caret_.line - 1, store_.lineLength(caret_.line - 1)};
    }
    removeRange(target, caret_);
}

// Delete takes what the caret steps over: a whole character, accents and all.
void TMemo::deleteNext(bool word)
{
    if (hasSelection())
        return ClearSelection();
    removeRange(caret_, moved(caret_, word ? Move::WordRight : Move::Right));
}

// ----- clipboard --------------------------------------------------------------------

void TMemo::CopyToClipboard()
{
    copySelection();
}

bool TMemo::copySelection()
{
    if (!hasSelection())
        return false;
    // A QString holds fewer than 2^31 units, and copying needs the text twice over.
    const Int64 bytes = store_.byteOffset(selEnd()) - store_.byteOffset(selBegin());
    if (bytes >= std::numeric_limits<int>::max() / 2 || !vcl::MemoryAvailableFor(bytes * 4)) {
        QApplication::beep();
        return false;
    }
    try {
        QGuiApplication::clipboard()->setText(toQString(store_.text(selBegin(), selEnd())));
    } catch (const std::exception &) {
        QApplication::beep();
        return false;
    }
    return true;
}

void TMemo::CutToClipboard()
{
    if (hasSelection() && editable() && copySelection())
        ClearSelection();
}

void TMemo::PasteFromClipboard()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    std::string utf8;
    try {
        utf8 = text.toStdString();
    } catch (const std::exception &) { // too big to convert: nothing changes
        QApplication::beep();
        return;
    }
    replaceSelection(utf8);
}

// ----- keyboard ---------------------------------------------------------------------

namespace {

struct KeyMove {
    QKeySequence::StandardKey key;
    int move; // TMemo::Move, which is private
    bool select;
};

} // namespace

bool TMemo::event(QEvent *e)
{
    // Keys the memo uses are not shortcuts of the window while it has the focus.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool ours = isTypedText(k) || k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
                          k->matches(QKeySequence::Paste) || k->matches(QKeySequence::SelectAll) ||
                          k->matches(QKeySequence::Delete) || k->key() == Qt::Key_Backspace ||
                          k->key() == Qt::Key_Home || k->key() == Qt::Key_End || k->key() == Qt::Key_Left ||
                          k->key() == Qt::Key_Right || k->key() == Qt::Key_Up || k->key() == Qt::Key_Down;
        if (ours && !(k->modifiers() & Qt::AltModifier)) {
            e->accept();
            return true;
        }
    }
    return TControlOf<QAbstractScrollArea>::event(e);
}

void TMemo::keyPressEvent(QKeyEvent *e)
{
    using K = QKeySequence;
    static const KeyMove moves[] = {
        {K::MoveToPreviousChar, int(Move::Left), false},
        {K::SelectPreviousChar, int(Move::Left), true},
        {K::MoveToNextChar, int(Move::Right), false},
        {K::SelectNextChar, int(Move::Right), true},
        {K::MoveToPreviousWord, int(Move::WordLeft), false},
        {K::SelectPreviousWord, int(Move::WordLeft), true},
        {K::MoveToNextWord, int(Move::WordRight), false},
        {K::SelectNextWord, int(Move::WordRight), true},
        {K::MoveToPreviousLine, int(Move::Up), false},
        {K::SelectPreviousLine, int(Move::Up), true},
        {K::MoveToNextLine, int(Move::Down), false},
        {K::SelectNextLine, int(Move::Down), true},
        {K::MoveToPreviousPage, int(Move::PageUp), false},
        {K::SelectPreviousPage, int(Move::PageUp), true},
        {K::MoveToNextPage, int(Move::PageDown), false},
        {K::SelectNextPage, int(Move::PageDown), true},
        {K::MoveToStartOfLine, int(Move::LineStart), false},
        {K::SelectStartOfLine, int(Move::LineStart), true},
        {K::MoveToEndOfLine, int(Move::LineEnd), false},
        {K::SelectEndOfLine, int(Move::LineEnd), true},
        {K::MoveToStartOfDocument, int(Move::Start), false},
        {K::SelectStartOfDocument, int(Move::Start), true},
        {K::MoveToEndOfDocument, int(Move::End), false},
        {K::SelectEndOfDocument, int(Move::End), true},
    };
    if (lines_->updating()) {
        e->ignore();
        return;
    }
    for (const KeyMove &m : moves) {
        if (e->matches(m.key)) {
            move(static_cast<Move>(m.move), m.select);
            e->accept();
            return;
        }
    }
    const bool plainBackspace = e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier);
    if (e->matches(K::SelectAll))
        SelectAll();
    else if (e->matches(K::Copy))
        CopyToClipboard();
    else if (e->matches(K::Cut))
        CutToClipboard();
    else if (e->matches(K::Paste))
        PasteFromClipboard();
    else if (e->matches(K::DeleteStartOfWord))
        deletePrevious(true);
    else if (e->matches(K::DeleteEndOfWord))
        deleteNext(true);
    else if (e->matches(K::Delete))
        deleteNext(false);
    else if (plainBackspace)
        deletePrevious(false);
    else if (e->matches(K::InsertParagraphSeparator) || e->matches(K::InsertLineSeparator))
        replaceSelection("\n");
    else if (isTypedText(e))
        replaceSelection(e->text().toStdString());
    else {
        e->ignore(); // Tab and the window's shortcuts go on
        return;
    }
    e->accept();
}

void TMemo::inputMethodEvent(QInputMethodEvent *e)
{
    if (!editable()) {
        e->ignore();
        return;
    }
    if (!e->commitString().isEmpty())
        replaceSelection(e->commitString().toStdString());
    e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return editable();
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return toInt(unitOf(caret_));
    case Qt::ImAnchorPosition:
        return toInt(anchor_.line == caret_.line ? unitOf(anchor_) : unitOf(caret_));
    case Qt::ImSurroundingText:
        return toQString(store_.line(caret_.line));
    case Qt::ImCurrentSelection:
        return anchor_.line == caret_.line ? toQString(store_.text(selBegin(), selEnd())) : QString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return TControlOf<QAbstractScrollArea>::inputMethodQuery(query);
    }
}

// ----- mouse ------------------------------------------------------------------------

void TMemo::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || lines_->updating())
        return;
    setFocus(Qt::MouseFocusReason);
    const Pos p = hit(e->position());
    preferredX_ = -1;
    dragging_ = true;
    dragPoint_ = e->position();
    setSelection(e->modifiers() & Qt::ShiftModifier ? anchor_ : p, p);
}

void TMemo::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    dragPoint_ = e->position();
    setSelection(anchor_, hit(dragPoint_));
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    if (outside && !dragTimer_.isActive())
        dragTimer_.start(50, this);
    else if (!outside)
        dragTimer_.stop();
}

void TMemo::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        dragging_ = false;
        dragTimer_.stop();
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || lines_->updating())
        return;
    dragging_ = false;
    selectWordAt(hit(e->position()));
}

void TMemo::contextMenuEvent(QContextMenuEvent *e)
{
    if (lines_->updating())
        return;
    QMenu menu(this);
    const bool canEdit = editable();
    const bool selected = hasSelection();
    menu.addAction(tr("Cu&t"), this, &TMemo::CutToClipboard)->setEnabled(canEdit && selected);
    menu.addAction(tr("&Copy"), this, &TMemo::CopyToClipboard)->setEnabled(selected);
    menu.addAction(tr("&Paste"), this, &TMemo::PasteFromClipboard)
        ->setEnabled(canEdit && !QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(tr("&Delete"), this, &TMemo::ClearSelection)->setEnabled(canEdit && selected);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &TMemo::SelectAll);
    menu.exec(e->globalPos());
}
