/*
 * Shows and edits plain text kept as UTF-8 in store_, where a position is a line and a byte
 * column. layout_ turns positions into pixels and back. The user's edits meet in edit(), which
 * changes the store through history_; lines set by the program go through lines_ and are answered
 * by textReplaced, linesAppended or batchFailed. Either way shownLines is copied from the store
 * first, then syncView clamps the caret and sets the scroll range, and after that the caret may be
 * moved. The vertical scroll bar counts lines, not pixels.
 */
#include "vcl/Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <string>

#include "vcl/Clipboard.h"
#include "vcl/Commands.h"
#include "vcl/ErrorBox.h"
#include "vcl/ListScrollBar.h"

using vcl::toInt;
using vcl::toQString;
using Span = vcl::MemoLayout::Span;

namespace {

// Taken from the layout so that painting, caretX and the rectangles the layout returns share one
// origin.
constexpr int kLeftMargin = vcl::MemoLayout::LeftMargin;
constexpr int kTopMargin = vcl::MemoLayout::TopMargin;
// How far to each side of the caret an input method's surrounding text reaches, in bytes, and the
// longest selection it is handed.
constexpr Int64 kNearby = vcl::MemoLayout::Nearby;

// Accessibility events carry the changed text; beyond this many bytes they are not
// sent (an edit that big is a new listing, and a client reads the text afresh).
constexpr Int64 kAccessibleEventLimit = 1 << 16;

// An unwrapped line is laid out from the anchor column on; the caret may go this
// many bytes past it before the anchor moves up to it.
constexpr Int64 kAnchorSpan = 1024;

// Printable text from a key press; control characters and Ctrl shortcuts are not.
bool isTypedText(const QKeyEvent *e)
{
    // A single control character rejects the whole text. Enter and Backspace carry one, which is
    // why keyPressEvent has branches of their own for them.
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    // Ctrl or Meta without Alt means a shortcut. With Alt as well the text still counts, because
    // AltGr can arrive as Ctrl+Alt and types real characters on many layouts.
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier))
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool isUndo(const QKeyEvent *e)
{
    return e->matches(QKeySequence::Undo);
}

// Ctrl+Shift+Z where the desktop has it, and Ctrl+Y everywhere.
bool isRedo(const QKeyEvent *e)
{
    // The keypad flag is masked out and the rest must equal Ctrl exactly, so this second test does
    // not take Ctrl+Shift+Y for a redo.
    return e->matches(QKeySequence::Redo) ||
           (e->key() == Qt::Key_Y && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
}

String bytesText(Int64 bytes)
{
    return std::to_string(bytes) + " bytes";
}

} // namespace

TMemo::TMemo(QWidget *parent)
    : TControlOf<QAbstractScrollArea>(parent), lines_(store_, *this), layout_(store_, *this)
{
    // With this memo as the connection's context, Qt drops the connection when the memo is
    // destroyed, so the lambda cannot run on a dead lines_.
    connect(vcl::commandEvents(), &vcl::TCommandEvents::failed, this, [this] { lines_.abandon(); });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // A flat memo: one plain line around a white field, like a single border on the platform.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // The scroll area takes ownership of the bar. Since the bar is always on, the viewport keeps
    // its width as the text grows, and wrapped lines need no new layout because a bar appeared.
    // There is no horizontal bar: ensureCaretVisible scrolls sideways through xOffset.
    setVerticalScrollBar(new vcl::ListScrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    // The font goes in before the first syncView, which asks the layout for the number of visible
    // lines.
    layout_.setFont(font());
    store_.addLine(""); // one empty line, within the first block's room
    // The layout keeps its own line count. It has to be copied after every change to the store and
    // before syncView, which works out the last line from it.
    layout_.shownLines = store_.lineCount();
    syncView();
}

TMemo::~TMemo() = default;

TStrings *TMemo::Lines()
{
    return &lines_;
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
    // The last three conditions cover times when events still arrive though the text must hold
    // still: a batch of lines, the undo question, a paste. The callers of edit() make this test,
    // not edit() itself, which is how a paste can put its text in while pasting_ is set.
    return isEnabled() && !readOnly_ && !lines_.updating() && !asking_ && !pasting_;
}

void TMemo::SetReadOnly(bool Value)
{
    readOnly_ = Value;
    // Qt then sends no input method events to a read-only memo. The undo history stays, but replay
    // refuses to use it until the memo is editable again.
    setAttribute(Qt::WA_InputMethodEnabled, !Value);
}

void TMemo::SetWordWrap(bool Value)
{
    layout_.wordWrap = Value;
    // Both values describe sideways scrolling of unwrapped lines, so they start from zero
    // whichever way the mode changes.
    layout_.xAnchor = 0;
    layout_.xOffset = 0;
    syncView();
    viewport()->update();
}

QStringList TMemo::lines() const
{
    QStringList out;
    for (Integer i = 0; i < lines_.Count(); ++i)
        out.append(QString::fromStdString(lines_.Strings(i)));
    return out;
}

void TMemo::setLines(const QStringList &lines)
{
    // As one batch, the memo is not editable between the clearing and the last line.
    lines_.BeginUpdate();
    lines_.Clear();
    for (const QString &line : lines)
        lines_.Add(line.toStdString());
    lines_.EndUpdate();
}

// ----- keeping the view in step with the store --------------------------------------

void TMemo::textReplaced()
{
    // The history and both ends of the selection refer to the old text, so they go before anything
    // is measured. The scroll bar is set to the top after syncView, once its range fits the new
    // text.
    ++revision_;
    ClearUndo();
    caret_ = anchor_ = Pos{};
    preferredX_ = -1;
    layout_.xAnchor = 0;
    layout_.xOffset = 0;
    layout_.shownLines = store_.lineCount();
    syncView();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    notifyCaret();
}

void TMemo::linesAppended(vcl::TextStore::Mark from)
{
    // Caret, selection and scroll position are left where they are, so text arriving at the end
    // does not pull the reader away from what is on screen. The undo history is dropped all the
    // same.
    ++revision_;
    ClearUndo();
    layout_.shownLines = store_.lineCount();
    syncView();
    viewport()->update();
    if (QAccessible::isActive()) {
        const Pos start{from.lines - 1, from.lastLineBytes};
        if (store_.byteCount() - store_.byteOffset(start) <= kAccessibleEventLimit) {
            QAccessibleTextInsertEvent event(this, toInt(store_.utf16Offset(start)),
                                             toQString(store_.text(start, store_.end())));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void TMemo::batchFailed()
{
    // Unlike the two methods above, this keeps the undo history. The caret and the selection stay
    // too, as far as syncView's clamp allows.
    ++revision_;
    layout_.shownLines = store_.lineCount();
    syncView();
    viewport()->update();
}

// Brings layout, caret and scroll range into line with the store. It neither scrolls to the caret
// nor repaints; callers do what they need of that.
void TMemo::syncView()
{
    layout_.fit();
    caret_ = store_.clamp(caret_);
    anchor_ = store_.clamp(anchor_);
    const int page = layout_.visibleLines();
    const Int64 last = layout_.shownCount() - 1;
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    // The bar's value is the index of the line at the top. Its maximum is the top line at which
    // the last row of the last line is shown, so a wrapped last line can be read to its end.
    bar->setRange(0, toInt(layout_.topShowing(last, layout_.rowsOf(last) - 1)));
}

void TMemo::scrollToLine(Int64 line)
{
    QScrollBar *bar = verticalScrollBar();
    if (line < bar->value() || line >= bar->value() + layout_.visibleLines())
        bar->setValue(toInt(line - layout_.visibleLines() / 2));
}

// ----- painting ---------------------------------------------------------------------

void TMemo::paintEvent(QPaintEvent *e)
{
    QPainter painter(viewport());
    const QRect area = e->rect();
    const Int64 lines = layout_.shownCount();
    const Int64 top = topLine();
    const QPalette &pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const Pos from = selectionStart(), to = selectionEnd();
    // Without the focus no caret is drawn, though its position is kept.
    const bool showCaret = caretOn_ && hasFocus();
    const qreal breakWidth = QFontMetricsF(layout_.font()).horizontalAdvance(u' ');

    Int64 line = top;
    int y = kTopMargin;
    // With rows 16 pixels high and an area starting 40 pixels below the top margin, skip is 2 and
    // painting starts two lines further down. Wrapped lines differ in height, so there every line
    // from the top has to be laid out to find where the next begins.
    if (!layout_.wordWrap) { // one row a line: start at the first row in the area
        const int skip = std::max(0, (area.top() - kTopMargin) / lineHeight());
        line += skip;
        y += skip * lineHeight();
    }
    QTextLayout layout;
    for (; line < lines && y <= area.bottom(); ++line) {
        const Span span = layout_.layoutInView(layout, line);
        const int rows = layout.lineCount();
        const QPointF origin(kLeftMargin - layout_.xOffset, y);
        // y moves on to the next line before the test below, so a line skipped as lying above the
        // area still pushes down those after it.
        y += rows * lineHeight();
        if (y <= area.top())
            continue;
        QList<QTextLayout::FormatRange> selection;
        if (from != to && line >= from.line && line <= to.line) {
            const int start = line == from.line ? layout_.unitIn(span, line, from.column) : 0;
            const int end = line == to.line ? layout_.unitIn(span, line, to.column)
                                            : static_cast<int>(layout.text().size());
            // An empty line within the selection has no range here; the space for its line break,
            // below, is what shows it as selected.
            if (end > start) {
                QTextLayout::FormatRange range;
                range.start = start;
                range.length = end - start;
                range.format.setBackground(pal.brush(QPalette::Highlight));
                range.format.setForeground(pal.brush(QPalette::HighlightedText));
                selection.append(range);
            }
            // The line break is selected too: show it as a space.
            if (line < to.line && span.end == store_.lineLength(line)) {
                // Only a span that reaches the line's end gets here: on a long line laid out in
                // part, the break lies further right than the text at hand. The space follows the
                // text of the last row, where the break is.
                const QTextLine lastRow = layout.lineAt(rows - 1);
                painter.fillRect(QRectF(origin.x() + lastRow.naturalTextWidth(),
                                        origin.y() + (rows - 1) * lineHeight(), breakWidth, lineHeight()),
                                 pal.brush(QPalette::Highlight));
            }
        }
        layout.draw(&painter, origin, selection);
        // Both ends of the span count, so a caret after the last character is drawn too.
        if (showCaret && line == caret_.line && caret_.column >= span.begin && caret_.column <= span.end)
            layout.drawCursor(&painter, origin, layout_.unitIn(span, line, caret_.column), 1);
    }
}

void TMemo::resizeEvent(QResizeEvent *e)
{
    TControlOf<QAbstractScrollArea>::resizeEvent(e);
    // The width decides where lines wrap and the height how many fit, so the scroll range is
    // worked out afresh.
    syncView();
}

void TMemo::scrollContentsBy(int, int)
{
    // The distances passed in are in the bar's units, which are lines here, so they cannot be used
    // to shift pixels. The whole viewport is repainted instead.
    viewport()->update();
}

void TMemo::changeEvent(QEvent *e)
{
    TControlOf<QAbstractScrollArea>::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        // The layout holds a font of its own. New metrics change the row height and the wrapping,
        // and with them the page and the range that syncView sets.
        layout_.setFont(font());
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
    // The caret is shown at once after every move, so it does not vanish while a key is held down.
    caretOn_ = true;
    // Qt gives the time of a whole blink, on and off, so the timer runs at half of it: 1000 ms
    // gives a tick each 500 ms. Below 2 there is no usable half, and the caret stays lit without
    // blinking.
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
        // A null rectangle means the caret is not in what is laid out on screen, so there is
        // nothing to repaint.
        const QRect r = caretRect();
        if (!r.isNull())
            viewport()->update(r);
    } else if (e->timerId() == dragTimer_.timerId()) {
        setSelection(anchor_,
                     layout_.positionAt(dragPoint_.toPoint())); // past an edge: scrolls a little each tick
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
    // The timer is stopped and the caret put out, so the repaint leaves no caret behind.
    caretOn_ = false;
    viewport()->update();
}

void TMemo::ensureCaretVisible()
{
    QScrollBar *bar = verticalScrollBar();
    // Within a wrapped line the caret's own row has to be visible, not just the line's first one.
    const int row = layout_.rowOf(caret_);
    if (caret_.line < bar->value())
        bar->setValue(toInt(caret_.line));
    else if (layout_.lineTop(caret_.line) + (row + 1) * lineHeight() > viewport()->height())
        bar->setValue(toInt(layout_.topShowing(caret_.line, row)));
    if (layout_.wordWrap) {
        layout_.xAnchor = 0;
        layout_.xOffset = 0;
        return;
    }
    // Far into a long line the anchor moves with the caret, so that what is laid out
    // stays near what is shown. Lines are then aligned at the anchor's column rather
    // than at their starts, which only shows where two long lines differ in width.
    const Int64 begin = layout_.spanFrom(caret_.line, layout_.xAnchor, layout_.xAnchor).begin;
    // The anchor is kept while the caret is at most kAnchorSpan bytes past it. It moves when the
    // caret's line is too short to reach it, or when the caret is before it or too far beyond.
    const bool reachesAnchor = store_.lineLength(caret_.line) >= layout_.xAnchor;
    if (!reachesAnchor || caret_.column < begin || caret_.column - begin > kAnchorSpan) {
        // Up to column 1024 the anchor is the line's start. Beyond that it goes about half a span
        // before the caret: for column 5000, 5000 - 512 = 4488. That leaves some 512 bytes in
        // either direction before it has to move again, rather than at each key press.
        layout_.xAnchor = caret_.column <= kAnchorSpan
                              ? 0
                              : layout_.spanFrom(caret_.line, caret_.column - kAnchorSpan / 2, 0).begin;
        // The offset is measured from the anchor, so the old one means nothing once the anchor has
        // moved.
        layout_.xOffset = 0;
    }
    const int x = qRound(caretX());
    // Room for both margins and a pixel for the caret, and at least 1 in a very narrow memo.
    const int width = std::max(1, viewport()->width() - 2 * kLeftMargin - 1);
    // The caret lands a quarter of the width inside the edge it crossed, so that typing on does
    // not scroll at every character. With a width of 400 and offset 0, a caret at 1000 gives 1000
    // - 400 + 100 = 700 and appears at 300. Going back to 300 then gives 200, and it appears at
    // 100.
    if (x < layout_.xOffset)
        layout_.xOffset = std::max(0, x - width / 4);
    else if (x > layout_.xOffset + width)
        layout_.xOffset = x - width + width / 4;
}

void TMemo::select(Pos anchor, Pos caret)
{
    // Forgetting the preferred x is the one difference from setSelection, which leaves it alone
    // because vertical moves pass through it too.
    preferredX_ = -1;
    setSelection(anchor, caret);
}

// Places both ends of the selection for keys, mouse, edits and undo alike. Positions are clamped
// to the text, so callers may pass ones beyond it; anchor and caret may come in either order.
void TMemo::setSelection(Pos anchor, Pos caret)
{
    // Read before the change, so that a client also hears of a selection that has just collapsed
    // to a caret.
    const bool hadSelection = hasSelection();
    anchor_ = store_.clamp(anchor);
    caret_ = store_.clamp(caret);
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    if (QAccessible::isActive() && (hadSelection || hasSelection())) {
        QAccessibleTextSelectionEvent event(this, toInt(store_.utf16Offset(selectionStart())),
                                            toInt(store_.utf16Offset(selectionEnd())));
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
    // Here x counts UTF-16 units while the caret's column counts bytes: after a lone "é", two
    // bytes in UTF-8, the column is 2 and x is 1.
    return {toInt(vcl::utf8::unitOfByte(store_.line(caret_.line), static_cast<size_t>(caret_.column))),
            toInt(caret_.line)};
}

void TMemo::setCaretPos(QPoint pos, bool keepAnchor)
{
    // A line outside the text goes to the nearest one, and a negative x to the line's start.
    const Int64 line = std::clamp<Int64>(pos.y(), 0, layout_.shownCount() - 1);
    const Pos p{line, static_cast<Int64>(vcl::utf8::byteOfUnit(store_.line(line), std::max(0, pos.x())))};
    preferredX_ = -1;
    setSelection(keepAnchor ? anchor_ : p, p);
}

void TMemo::move(Move how, bool keepAnchor)
{
    const bool vertical =
        how == Move::Up || how == Move::Down || how == Move::PageUp || how == Move::PageDown;
    // The first vertical move remembers the caret's x and the following ones aim for it. Passing a
    // short line therefore does not lose the column: the caret returns to it on the next line long
    // enough. Any other move forgets it.
    if (!vertical)
        preferredX_ = -1;
    else if (preferredX_ < 0)
        preferredX_ = caretX();
    Pos target;
    if (!keepAnchor && hasSelection() && (how == Move::Left || how == Move::Right))
        target = how == Move::Left ? selectionStart() : selectionEnd(); // collapse first, as editors do
    else
        target = layout_.moved(caret_, how, preferredX_);
    // The bar turns by a full page before setSelection, which would otherwise scroll just far
    // enough to show the caret. Its setValue stops at either end of the text.
    if (how == Move::PageUp || how == Move::PageDown) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + (how == Move::PageDown ? bar->pageStep() : -bar->pageStep()));
    }
    setSelection(keepAnchor ? anchor_ : target, target);
}

void TMemo::SelectAll()
{
    preferredX_ = -1;
    const Int64 last = layout_.shownCount() - 1;
    // The caret goes to the end of the text, so the view scrolls there.
    setSelection({0, 0}, {last, store_.lineLength(last)});
}

String TMemo::SelText() const
{
    return store_.text(selectionStart(), selectionEnd());
}

void TMemo::selectWordAt(Pos p)
{
    // The anchor is at the word's start and the caret at its end, so Shift with an arrow key
    // extends the selection from there.
    const auto [start, end] = layout_.wordAt(p);
    preferredX_ = -1;
    setSelection(start, end);
}

QRect TMemo::characterRect(Pos p) const
{
    return layout_.characterRect(p);
}

std::pair<TMemo::Pos, TMemo::Pos> TMemo::rowAround(Pos p) const
{
    return layout_.rowAt(p);
}

TMemo::Pos TMemo::positionAt(QPoint point) const
{
    return layout_.positionAt(point);
}

// The caret's x in the layout's coordinates (from the anchor), as moves up and down keep it.
qreal TMemo::caretX() const
{
    // Adding xOffset back makes the result independent of sideways scrolling, which
    // ensureCaretVisible relies on when it picks a new offset. A caret with no rectangle counts as
    // x 0.
    const QRect r = characterRect(caret_);
    return r.isNull() ? 0 : r.left() - kLeftMargin + layout_.xOffset;
}

QRect TMemo::caretRect() const
{
    const QRect r = characterRect(caret_);
    // Two pixels to each side of the caret's x, enough to cover the one-pixel caret when it
    // blinks.
    return r.isNull() ? QRect() : QRect(r.left() - 2, r.top(), 5, lineHeight());
}

// ----- editing ----------------------------------------------------------------------

// Every edit comes here and goes into the history; false when memory ran out, with
// the text as it was.
bool TMemo::edit(Pos from, Pos to, std::string_view utf8, bool typing, Unkept unkept)
{
    // Callers may pass the ends in either order and beyond the text. Replacing nothing with
    // nothing counts as done, so it neither reaches the history nor makes the caller beep.
    from = store_.clamp(from);
    to = store_.clamp(to);
    if (from > to)
        std::swap(from, to);
    if (from == to && utf8.empty())
        return true;
    // When the undo cannot be kept, Refuse gives up, Ask puts the question to the user, and Go
    // carries on because the caller has already asked. A No returns true, so it is not taken for a
    // failure.
    if (!history_.keeps(store_, from, to)) {
        if (unkept == Unkept::Refuse)
            return false;
        if (unkept == Unkept::Ask && !goOnWithoutUndo())
            return true; // nothing done, as asked
    }
    // The history makes the change in the store and is given this memo to notify, through
    // replacing before it and replaced after it.
    const std::optional<Pos> end = history_.edit(store_, from, to, utf8, typing, this);
    layout_.shownLines = store_.lineCount();
    preferredX_ = -1;
    // The scroll range must fit the new line count before setSelection below scrolls to the caret;
    // an old range could stop it short of a line just added.
    syncView();
    if (!end) {
        viewport()->update();
        return false;
    }
    setSelection(*end, *end);
    return true;
}

// Screen readers hear what went and what came, unless it is more than an event
// should carry.
void TMemo::replacing(const vcl::TextStore &store, Pos from, Pos to)
{
    // Runs before the change, as the old text and its offset cannot be read afterwards. Clearing
    // first keeps text left from an earlier edit out of this one's event.
    replacedText_.clear();
    if (!QAccessible::isActive())
        return;
    replacedOffset_ = toInt(store.utf16Offset(from));
    if (from != to && store.byteOffset(to) - store.byteOffset(from) <= kAccessibleEventLimit)
        replacedText_ = toQString(store.text(from, to));
}

void TMemo::replaced(Pos, std::string_view text)
{
    // Counted for every replacement, with or without a client listening.
    ++revision_;
    // The removal is announced before the insertion, both at the offset taken before the change,
    // so a client applying them in turn arrives at the new text.
    if (!replacedText_.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, replacedOffset_, replacedText_);
        QAccessible::updateAccessibility(&event);
        replacedText_.clear();
    }
    if (QAccessible::isActive() && !text.empty() &&
        static_cast<Int64>(text.size()) <= kAccessibleEventLimit) {
        QAccessibleTextInsertEvent event(this, replacedOffset_, toQString(text));
        QAccessible::updateAccessibility(&event);
    }
}

// As an edit of the user's, but it asks nothing: an edit whose undo cannot be kept
// is refused, since whoever calls may be waiting on an answer.
void TMemo::replaceRange(Pos from, Pos to, std::string_view utf8)
{
    if (!editable() || !edit(from, to, utf8, false, Unkept::Refuse))
        QApplication::beep();
}

void TMemo::replaceSelection(std::string_view utf8, bool typing)
{
    // A No to the undo question is reported as success, so the beep stands for a locked memo or an
    // edit that failed.
    if (!editable() || !edit(selectionStart(), selectionEnd(), utf8, typing))
        QApplication::beep();
}

void TMemo::removeRange(Pos from, Pos to, Unkept unkept)
{
    // Nothing to remove is no mistake: Backspace at the start of the text stays silent.
    if (from == to)
        return;
    if (!editable() || !edit(from, to, {}, false, unkept))
        QApplication::beep();
}

// An edit the history cannot keep is made only when the user says so, as word
// processors ask when the memory for undo runs out.
bool TMemo::goOnWithoutUndo()
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    tr("This edit cannot be undone. Continue?"), QMessageBox::Yes | QMessageBox::No, this);
    // Enter pressed out of habit while typing then answers No.
    box.setDefaultButton(QMessageBox::No);
    // Nothing else edits the text while the box is open; should the lines change all
    // the same, what was asked about is gone and the answer counts as No.
    const Int64 bytes = store_.byteCount(), lines = store_.lineCount();
    // exec() runs an event loop, so keys, timers and commands can still reach the memo. The flag
    // makes editable() false until the answer is in.
    asking_ = true;
    const bool yes = box.exec() == QMessageBox::Yes;
    asking_ = false;
    return yes && bytes == store_.byteCount() && lines == store_.lineCount();
}

void TMemo::ClearSelection()
{
    removeRange(selectionStart(), selectionEnd());
}

// Backspace takes one code point, so that an accent typed after its letter goes alone.
void TMemo::deletePrevious(bool word)
{
    if (hasSelection())
        return ClearSelection();
    Pos target = caret_;
    if (word) {
        target = layout_.moved(caret_, Move::WordLeft, preferredX_);
    } else if (caret_.column > 0) {
        // Steps back over continuation bytes to the one that starts the code point. In "abcé" the
        // caret is at column 5: 4 is a continuation byte, 3 is not, so bytes 3 and 4 are removed.
        const std::string_view line = store_.line(caret_.line);
        do
            --target.column;
        while (target.column > 0 && vcl::utf8::isContinuation(static_cast<unsigned char>(
                                        line[static_cast<size_t>(target.column)])));
    } else if (caret_.line > 0) {
        // At a line's start the range runs from the previous line's end to the caret, which is
        // just the line break, so the two lines join. At the very start of the text target stays
        // equal to the caret and nothing is removed.
        target = {caret_.line - 1, store_.lineLength(caret_.line - 1)};
    }
    removeRange(target, caret_);
}

// Delete takes what the caret steps over: a whole character, accents and all.
void TMemo::deleteNext(bool word)
{
    if (hasSelection())
        return ClearSelection();
    removeRange(caret_, layout_.moved(caret_, word ? Move::WordRight : Move::Right, preferredX_));
}

// ----- undo -------------------------------------------------------------------------

void TMemo::Undo()
{
    replay(true);
}

void TMemo::Redo()
{
    replay(false);
}

void TMemo::ClearUndo()
{
    history_.clear();
}

void TMemo::SetUndoLimit(Int64 Bytes)
{
    history_.setLimit(Bytes);
}

void TMemo::replay(bool undoing)
{
    if (!editable() || !(undoing ? history_.canUndo() : history_.canRedo())) {
        QApplication::beep();
        return;
    }
    // An empty result means that memory ran out; otherwise it holds the selection to restore.
    const auto selection = undoing ? history_.undo(store_, this) : history_.redo(store_, this);
    if (selection && selection->wholeText) {
        layout_.xAnchor = 0;
        layout_.xOffset = 0;
    }
    // The view is brought up to date before the result is looked at, so it matches the store after
    // a failure too, and before the error box opens over it.
    layout_.shownLines = store_.lineCount();
    preferredX_ = -1;
    syncView();
    viewport()->update();
    if (!selection)
        return refuse(undoing ? "Out of memory while undoing" : "Out of memory while redoing");
    setSelection(selection->anchor, selection->caret);
}

// ----- clipboard --------------------------------------------------------------------

// An error box, as a command's error gets; the memo is as it was.
void TMemo::refuse(const String &message)
{
    vcl::ShowException(Exception(message));
}

void TMemo::CopyToClipboard()
{
    copySelection();
}

bool TMemo::copySelection()
{
    if (!hasSelection())
        return false;
    // Worked out from offsets, so an oversized selection is turned down without building its text.
    const Int64 bytes = store_.byteOffset(selectionEnd()) - store_.byteOffset(selectionStart());
    if (bytes > clipboardLimit_) {
        refuse("The selection is too large for the clipboard: " + bytesText(bytes) + ", at most " +
               bytesText(clipboardLimit_));
        return false;
    }
    // The text, then as UTF-16 for the clipboard, which keeps a copy of its own.
    if (!vcl::MemoryAvailableFor(bytes * 4)) {
        refuse("Out of memory while copying to the clipboard");
        return false;
    }
    // The check above is an estimate, and building the strings can still run out of memory.
    try {
        QGuiApplication::clipboard()->setText(toQString(SelText()));
    } catch (const std::exception &) {
        refuse("Out of memory while copying to the clipboard");
        return false;
    }
    return true;
}

void TMemo::CutToClipboard()
{
    // With nothing selected a cut does nothing, silently even in a read-only memo; a selection
    // that may not be cut gets the beep.
    if (!hasSelection())
        return;
    if (!editable()) {
        QApplication::beep();
        return;
    }
    // Asked before the copy, so that a No leaves the clipboard as it was too.
    if (!history_.keeps(store_, selectionStart(), selectionEnd()) && !goOnWithoutUndo())
        return;
    // The text is removed only once the copy has succeeded, so a failed copy loses nothing. Go,
    // because the question about undo has been answered above and must not come twice.
    if (copySelection())
        removeRange(selectionStart(), selectionEnd(), Unkept::Go);
}

// The clipboard's text, read by the layer as a command (vcl/Clipboard.h), and put in
// place of the selection within that command: a Cancel while it goes in leaves the
// text as it was, and nothing else edits the text meanwhile.
void TMemo::PasteFromClipboard()
{
    if (!editable()) {
        QApplication::beep();
        return;
    }
    // Fixed before the clipboard is read: the text goes where the selection was when the paste was
    // asked for, even if the caret moves in the meantime.
    const Pos from = selectionStart(), to = selectionEnd();
    // Shuts out other edits while the clipboard is read. The paste's own edit below still goes in
    // because it calls edit() directly.
    pasting_ = true;
    vcl::PasteText(this, QClipboard::Clipboard, clipboardLimit_, vcl::PasteOverflow::Refuse,
                   [&](vcl::PastedText &pasted) {
                       // An empty clipboard leaves the selection alone rather than deleting it.
                       if (pasted.utf8.empty())
                           return;
                       if (!history_.keeps(store_, from, to)) {
                           // The user, not the paste, is what is waited for meanwhile.
                           const vcl::CommandWait wait;
                           if (!goOnWithoutUndo())
                               return;
                       }
                       // Here false can mean only that the edit failed, since Go skips the
                       // question. It is thrown so that the paste fails as a command does.
                       if (!edit(from, to, pasted.utf8, false, Unkept::Go))
                           throw EOutOfMemory("Out of memory while pasting");
                   });
    pasting_ = false;
}

// ----- keyboard ---------------------------------------------------------------------

namespace {

// A row of keyPressEvent's table: the key, the move it makes, and whether the anchor stays put to
// extend the selection.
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
        // Accepting the override makes Qt send the key to the memo as an ordinary press instead of
        // firing a window shortcut. Backspace, Home, End and the arrows are tested by key alone,
        // so their Ctrl and Shift forms are claimed too; with Alt the key is left to the window.
        const bool ours = isTypedText(k) || k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
                          k->matches(QKeySequence::Paste) || k->matches(QKeySequence::SelectAll) ||
                          isUndo(k) || isRedo(k) || k->matches(QKeySequence::Delete) ||
                          k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Home ||
                          k->key() == Qt::Key_End || k->key() == Qt::Key_Left || k->key() == Qt::Key_Right ||
                          k->key() == Qt::Key_Up || k->key() == Qt::Key_Down;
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
    // Matched through Qt's standard keys, so each move follows the bindings of the platform. Most
    // moves come in pairs, the second keeping the anchor.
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
    // During a batch of lines even caret moves are turned away, as the positions they would use
    // are still changing.
    if (lines_.updating()) {
        e->ignore();
        return;
    }
    // Moves are tried before the edits and do not ask editable(), so a read-only memo can still be
    // walked through and selected in.
    for (const KeyMove &m : moves) {
        if (e->matches(m.key)) {
            move(static_cast<Move>(m.move), m.select);
            e->accept();
            return;
        }
    }
    // Shift is let through, so Shift+Backspace deletes like Backspace. Other modifiers do not
    // count as plain and are left to the word deletion or to the window.
    const bool plainBackspace = e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier);
    if (e->matches(K::SelectAll))
        SelectAll();
    else if (isUndo(e))
        Undo();
    else if (isRedo(e))
        Redo();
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
        replaceSelection(e->text().toStdString(), true);
    else {
        e->ignore(); // Tab and the window's shortcuts go on
        return;
    }
    e->accept();
}

void TMemo::inputMethodEvent(QInputMethodEvent *e)
{
    // Text still being composed is not shown in the memo; what the input method commits goes in
    // like typed text, in place of the selection.
    if (!editable()) {
        e->ignore();
        return;
    }
    if (!e->commitString().isEmpty())
        replaceSelection(e->commitString().toStdString(), true);
    e->accept();
}

// An input method sees the text around the caret, not all of a long line.
QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // All the answers about text below use this one span. The caret and anchor positions count
    // from its beginning, not from the line's, so they have to change together with the
    // surrounding text.
    const Span surrounding =
        layout_.spanFrom(caret_.line, caret_.column - kNearby, caret_.column + kNearby + 4);
    switch (query) {
    case Qt::ImEnabled:
        return editable();
    case Qt::ImCursorRectangle:
        // The caret's rectangle is in the viewport's coordinates, while Qt expects the widget's,
        // which include the frame.
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return layout_.font();
    case Qt::ImCursorPosition:
        return layout_.unitIn(surrounding, caret_.line, caret_.column);
    case Qt::ImAnchorPosition:
        // An anchor on another line cannot be expressed within this text, so the caret's own
        // position is given, which reads as no selection.
        return layout_.unitIn(surrounding, caret_.line,
                              anchor_.line == caret_.line ? anchor_.column : caret_.column);
    case Qt::ImSurroundingText:
        return toQString(store_.line(caret_.line)
                             .substr(static_cast<size_t>(surrounding.begin),
                                     static_cast<size_t>(surrounding.end - surrounding.begin)));
    case Qt::ImCurrentSelection:
        // A selection over several lines or longer than kNearby is reported as empty, so a query
        // does not copy a huge text.
        return anchor_.line == caret_.line && selectionEnd().column - selectionStart().column <= kNearby
                   ? toQString(SelText())
                   : QString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return TControlOf<QAbstractScrollArea>::inputMethodQuery(query);
    }
}

// ----- mouse ------------------------------------------------------------------------

void TMemo::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || lines_.updating())
        return;
    setFocus(Qt::MouseFocusReason);
    const Pos p = layout_.positionAt(e->position().toPoint());
    preferredX_ = -1;
    dragging_ = true;
    dragPoint_ = e->position();
    // With Shift the old anchor stays, so a click extends the selection; without it both ends go
    // to the point clicked.
    setSelection(e->modifiers() & Qt::ShiftModifier ? anchor_ : p, p);
}

void TMemo::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    dragPoint_ = e->position();
    setSelection(anchor_, layout_.positionAt(dragPoint_.toPoint()));
    // A mouse held still past the edge sends no move events, so a timer repeats the last point 20
    // times a second to keep scrolling. It is not restarted while it runs, or steady mouse
    // movement would keep putting off its tick.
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
    if (e->button() != Qt::LeftButton || lines_.updating())
        return;
    // Ends the drag that the first click may have begun, so a slight movement before the button is
    // let go does not replace the selected word.
    dragging_ = false;
    selectWordAt(layout_.positionAt(e->position().toPoint()));
}

void TMemo::contextMenuEvent(QContextMenuEvent *e)
{
    if (lines_.updating())
        return;
    QMenu menu(this);
    // Read once, before the menu opens, to grey out its entries. The editing commands test
    // editable() again when they run, so a change while the menu is open does no harm.
    const bool canEdit = editable();
    const bool selected = hasSelection();
    // Whether there is text to paste is asked of the clipboard's formats: its text
    // may be gigabytes.
    const bool canPaste = canEdit && vcl::ClipboardOffersText();
    menu.addAction(tr("&Undo"), this, &TMemo::Undo)->setEnabled(canEdit && CanUndo());
    menu.addAction(tr("&Redo"), this, &TMemo::Redo)->setEnabled(canEdit && CanRedo());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, &TMemo::CutToClipboard)->setEnabled(canEdit && selected);
    // Copying does not need an editable memo, so it stays available when read-only.
    menu.addAction(tr("&Copy"), this, &TMemo::CopyToClipboard)->setEnabled(selected);
    menu.addAction(tr("&Paste"), this, &TMemo::PasteFromClipboard)->setEnabled(canPaste);
    menu.addAction(tr("&Delete"), this, &TMemo::ClearSelection)->setEnabled(canEdit && selected);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &TMemo::SelectAll);
    menu.exec(e->globalPos());
}
