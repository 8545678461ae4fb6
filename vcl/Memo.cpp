#include "vcl/Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTransform>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "vcl/Accessible.h"
#include "vcl/Clipboard.h"
#include "vcl/Forms.h"

namespace vcl {

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

int toInt(Int64 v)
{
    return static_cast<int>(std::clamp<Int64>(v, 0, std::numeric_limits<int>::max()));
}

} // namespace vcl

using vcl::toInt;
using vcl::toQString;

// Under AddressSanitizer a line is never read past its end, even within its page.
#if defined(__SANITIZE_ADDRESS__)
#define ZERKOL_CHECKS_EVERY_READ
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZERKOL_CHECKS_EVERY_READ
#endif
#endif

namespace {

// Accessibility events carry the changed text; beyond this many bytes they are not
// sent (an edit that big is a new listing, and a client reads the text afresh).
constexpr Int64 kAccessibleEventLimit = 1 << 16;

// An unwrapped line is laid out from the anchor column on; the caret may go this
// many bytes past it before the anchor moves up to it.
constexpr Int64 kAnchorSpan = 1024;
// Character and word steps, a double-click's word and an input method's surrounding
// text look this many bytes to either side.
constexpr Int64 kNearby = 256;
// The most of one line laid out for the view, however narrow its characters.
constexpr Int64 kMostInView = 1 << 20;
// An edit that replaces a whole text longer than this sets the old text aside
// for undo rather than copying it.
constexpr Int64 kWholeTextCopy = 1 << 16;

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

bool isUndo(const QKeyEvent *e)
{
    return e->matches(QKeySequence::Undo);
}

// Ctrl+Shift+Z where the desktop has it, and Ctrl+Y everywhere.
bool isRedo(const QKeyEvent *e)
{
    return e->matches(QKeySequence::Redo) ||
           (e->key() == Qt::Key_Y && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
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

String bytesText(Int64 bytes)
{
    return std::to_string(bytes) + " bytes";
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
        endStaging();
        pending_.reset();
        memo_->store_.truncate(mark_);
        depth_ = 0;
        memo_->batchFailed();
    }

    void BeginUpdate() override
    {
        if (depth_++ == 0) {
            mark_ = memo_->store_.mark();
            startStaging();
        }
    }

    void EndUpdate() override
    {
        if (depth_ == 0)
            return;
        if (depth_ == 1)
            flush(); // may fail, ending the batch
        if (--depth_ > 0)
            return;
        endStaging();
        memo_->store_.expectLines(0); // what was expected has come, or will not
        if (pending_) {
            pending_->expectLines(0);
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
        startStaging(); // what was gathered goes too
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
        // The listing's path: in a batch a short plain line is gathered with the ones
        // before it, and they go into the list a few thousand at a time (one line at
        // a time, the bookkeeping would cost more than the copy); the rest out of line.
        const size_t n = S.size();
        if (stageAt_ && n <= Stage::most && staged_ < Stage::lines && copyPlain(S)) {
            if (staged_ == 0)
                stagedFrom_ = countOf(target());
            stage_->lengths[staged_] = static_cast<std::uint8_t>(n);
            stageAt_ += n;
            return static_cast<Integer>(stagedFrom_ + static_cast<Int64>(staged_++));
        }
        return addSlowly(S);
    }

    // A listing that can never fit fails here, or after its first lines, rather than
    // once memory has run out; as when Add fails, a batch goes back to the old lines.
    void SetCapacity(Integer NewCapacity) override
    {
        flush();
        vcl::TextStore &store = target();
        try {
            store.expectLines(Int64{NewCapacity} - countOf(store));
        } catch (const EOutOfMemory &) {
            failed();
        }
    }

    // The gathered lines count and read as lines (each is plain, so one line), but
    // stay where they are: reading the list never fails, as adding them to it might.
    Integer Count() const override
    {
        return static_cast<Integer>(staged_ > 0 ? stagedFrom_ + static_cast<Int64>(staged_)
                                                : countOf(target()));
    }

    String Strings(Integer Index) const override
    {
        if (Index < 0 || Index >= Count())
            throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
        if (staged_ > 0 && Index >= stagedFrom_) {
            const auto k = static_cast<size_t>(Index - stagedFrom_);
            size_t at = 0;
            for (size_t i = 0; i < k; ++i)
                at += stage_->lengths[i];
            return String(stage_->text + at, stage_->lengths[k]);
        }
        return String(target().line(Index));
    }

private:
    // The empty line after the last line break is where the caret goes, not a line.
    static Int64 countOf(const vcl::TextStore &s) { return s.lineCount() - (s.lastLineEmpty() ? 1 : 0); }
    vcl::TextStore &target() { return pending_ ? *pending_ : memo_->store_; }
    const vcl::TextStore &target() const { return pending_ ? *pending_ : memo_->store_; }

    [[gnu::noinline]] Integer addSlowly(std::string_view S)
    {
        flush(); // the lines gathered come first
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
        endStaging();
        pending_.reset();
        memo_->store_.truncate(mark_);
        depth_ = 0;
        memo_->batchFailed();
        listOutOfMemory();
    }

    // Lines gathered in a batch and not yet in the list: their texts one after
    // another, and their lengths.
    struct Stage {
        static constexpr size_t lines = 4096;
        static constexpr size_t most = 16; // bytes of a line gathered
        char text[lines * most + 8];
        std::uint8_t lengths[lines];
    };

    // Copies a line to be gathered, and tells whether it is plain (printable ASCII).
    // One up to eight bytes long, the listing's, is read as one word where that
    // stays within its page: a line built on the stack was just written as a word,
    // and reading it back in smaller pieces would wait for that write to land.
    [[gnu::always_inline]] bool copyPlain(std::string_view s)
    {
        const size_t n = s.size();
#ifndef ZERKOL_CHECKS_EVERY_READ
        if (n - 1 < 8 && (reinterpret_cast<std::uintptr_t>(s.data()) & 4095) <= 4096 - 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data(), 8);
            std::memcpy(stageAt_, &w, 8); // the stage has room past every line
            const std::uint64_t keep = ~std::uint64_t{0} >> (64 - 8 * n);
            return !vcl::specialBytes((w & keep) | (0x2020202020202020u & ~keep));
        }
#endif
        return vcl::TextStore::copyPlain(stageAt_, s.data(), n);
    }

    // Gathering starts afresh, dropping what was gathered; without the room for it
    // (it is taken at the first batch) every line goes in on its own.
    void startStaging() noexcept
    {
        if (!stage_)
            stage_.reset(new (std::nothrow) Stage);
        stageAt_ = stage_ ? stage_->text : nullptr;
        staged_ = 0;
    }

    void endStaging() noexcept
    {
        stageAt_ = nullptr;
        staged_ = 0;
    }

    // The gathered lines into the list; when they do not fit, the batch fails as an
    // Add would.
    void flush()
    {
        if (staged_ == 0)
            return;
        const size_t count = staged_;
        staged_ = 0;
        stageAt_ = stage_->text;
        try {
            target().addLines(stage_->text, stage_->lengths, count);
        } catch (const EOutOfMemory &) {
            failed();
        } catch (const std::bad_alloc &) {
            failed();
        } catch (const std::length_error &) {
            failed();
        }
    }

    TMemo *memo_;
    std::optional<vcl::TextStore> pending_;
    vcl::TextStore::Mark mark_;
    int depth_ = 0;
    std::unique_ptr<Stage> stage_;
    char *stageAt_ = nullptr; // where the next gathered line goes; none outside a batch
    size_t staged_ = 0;
    Int64 stagedFrom_ = 0; // the count of lines when the first gathered one came
};

namespace {

// The list's scroll bar is as tall as the list, and Qt fills a gradient 96 device rows
// tall or taller (the groove's, the slider's) on worker threads, which the first paint
// has to start: about a millisecond, many times the fills themselves. Painted in
// bands lower than that, each within the clip the paint already has, the same pixels
// are filled on this thread.
class ListScrollBar final : public QScrollBar {
public:
    ListScrollBar() : QScrollBar(Qt::Vertical) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        constexpr int kBandRows = 90; // device rows, fewer than the 96 that Qt splits
        QPaintEngine *engine = nullptr;
        {
            QPainter probe(this);
            engine = probe.paintEngine();
        }
        // The engine's clip is in device pixels, and it is set in the paint's own
        // units: only a whole scale maps one onto the other exactly.
        const qreal ratio = devicePixelRatioF();
        const int scale = static_cast<int>(ratio);
        QRegion whole = engine ? engine->systemClip() : QRegion();
        if (scale > 1)
            whole = QTransform::fromScale(1.0 / scale, 1.0 / scale).map(whole);
        const QRect bounds = whole.boundingRect();
        if (scale < 1 || scale != ratio || bounds.size() != event->region().boundingRect().size()) {
            QScrollBar::paintEvent(event);
            return;
        }
        const int rows = kBandRows / scale;
        for (int y = bounds.top(); y <= bounds.bottom(); y += rows) {
            engine->setSystemClip(whole & QRect(bounds.left(), y, bounds.width(), rows));
            QScrollBar::paintEvent(event);
        }
        engine->setSystemClip(whole);
    }
};

} // namespace

TMemo::TMemo(QWidget *parent)
    : TControlOf<QAbstractScrollArea>(parent), lines_(std::make_unique<LinesAdapter>(this))
{
    vcl::installAccessibility();
    connect(vcl::commandEvents(), &vcl::TCommandEvents::failed, this, [this] { lines_->abandon(); });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // A flat memo: one plain line around a white field, like a single border on the platform.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setVerticalScrollBar(new ListScrollBar);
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

void TMemo::SetReadOnly(bool Value)
{
    readOnly_ = Value;
    setAttribute(Qt::WA_InputMethodEnabled, !Value);
}

void TMemo::SetWordWrap(bool Value)
{
    wordWrap_ = Value;
    xAnchor_ = 0;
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
    ClearUndo();
    caret_ = anchor_ = Pos{};
    preferredX_ = -1;
    xAnchor_ = 0;
    xOffset_ = 0;
    shownLines_ = store_.lineCount();
    syncView();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    notifyCaret();
}

void TMemo::linesAppended(vcl::TextStore::Mark from)
{
    ClearUndo();
    shownLines_ = store_.lineCount();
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
    return std::max(1, (viewport()->height() - kTopMargin) / lineHeight_);
}

void TMemo::scrollToLine(Int64 line)
{
    QScrollBar *bar = verticalScrollBar();
    if (line < bar->value() || line >= bar->value() + visibleLines())
        bar->setValue(toInt(line - visibleLines() / 2));
}

// ----- layout -----------------------------------------------------------------------

// Bytes [begin, end) of a line, both moved back to the start of a character.
TMemo::Span TMemo::spanFrom(Int64 line, Int64 begin, Int64 end) const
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

void TMemo::layoutSpan(QTextLayout &layout, Int64 line, Span span) const
{
    const std::string_view text =
        store_.line(line).substr(static_cast<size_t>(span.begin), static_cast<size_t>(span.end - span.begin));
    layout.setText(toQString(text));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    if (!wordWrap_) {
        layout.createLine(); // one row, as long as the text
    } else {
        const int width = std::max(1, viewport()->width() - 2 * kLeftMargin);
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
TMemo::Span TMemo::layoutInView(QTextLayout &layout, Int64 line) const
{
    const Int64 length = store_.lineLength(line);
    if (wordWrap_) {
        layoutSpan(layout, line, {0, length});
        return {0, length};
    }
    const Int64 begin = spanFrom(line, xAnchor_, xAnchor_).begin;
    const int needed = xOffset_ + viewport()->width();
    const int average = std::max(1, QFontMetrics(font()).averageCharWidth());
    for (Int64 bytes = std::max<Int64>(64, Int64{needed} / average * 4);; bytes *= 4) {
        const Span span = spanFrom(line, begin, begin + bytes);
        layoutSpan(layout, line, span);
        if (span.end >= length || bytes >= kMostInView || layout.lineAt(0).naturalTextWidth() > needed)
            return span;
    }
}

// A few characters to either side of p, for steps and words that need no geometry.
TMemo::Span TMemo::layoutAround(QTextLayout &layout, Pos p, Int64 bytes) const
{
    const Span span = spanFrom(p.line, p.column - bytes, p.column + bytes + 4);
    layoutSpan(layout, p.line, span);
    return span;
}

// The UTF-16 index in a span's layout of a column (kept within the span).
int TMemo::unitIn(Span span, Int64 line, Int64 column) const
{
    const Int64 c = std::clamp(column, span.begin, span.end);
    return static_cast<int>(
        vcl::utf8::utf16Units(store_.line(line).data() + span.begin, static_cast<size_t>(c - span.begin)));
}

TMemo::Pos TMemo::posIn(Span span, Int64 line, int unit) const
{
    const std::string_view text =
        store_.line(line).substr(static_cast<size_t>(span.begin), static_cast<size_t>(span.end - span.begin));
    return {line, span.begin + static_cast<Int64>(vcl::utf8::byteOfUnit(text, unit))};
}

int TMemo::rowsOf(Int64 line) const
{
    if (!wordWrap_)
        return 1;
    QTextLayout layout;
    layoutInView(layout, line);
    return std::max(1, layout.lineCount());
}

int TMemo::rowOf(Pos p) const
{
    if (!wordWrap_)
        return 0;
    QTextLayout layout;
    const Span span = layoutInView(layout, p.line);
    return std::max(0, layout.lineForTextPosition(unitIn(span, p.line, p.column)).lineNumber());
}

std::pair<TMemo::Pos, TMemo::Pos> TMemo::rowAround(Pos p) const
{
    p = store_.clamp(p);
    const std::pair<Pos, Pos> whole{{p.line, 0}, {p.line, store_.lineLength(p.line)}};
    if (!wordWrap_)
        return whole;
    QTextLayout layout;
    const Span span = layoutInView(layout, p.line);
    const QTextLine row = layout.lineForTextPosition(unitIn(span, p.line, p.column));
    if (!row.isValid())
        return whole;
    return {posIn(span, p.line, row.textStart()), posIn(span, p.line, row.textStart() + row.textLength())};
}

int TMemo::lineTop(Int64 line) const
{
    const Int64 top = topLine();
    const int beyond = viewport()->height() + lineHeight_;
    if (!wordWrap_)
        return static_cast<int>(std::clamp<Int64>(kTopMargin + (line - top) * lineHeight_, -beyond, beyond));
    if (line < top)
        return -beyond;
    int y = kTopMargin;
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

// The one place a character's geometry is worked out: the caret, the accessible
// interface and the horizontal scrolling all come here.
QRect TMemo::characterRect(Pos p) const
{
    p = store_.clamp(p);
    QTextLayout layout;
    Span span;
    if (wordWrap_) {
        span = layoutInView(layout, p.line);
    } else {
        const Int64 begin = spanFrom(p.line, xAnchor_, xAnchor_).begin;
        if (p.column < begin || p.column - begin > kMostInView)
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
    const qreal x2 = next > unit ? row.cursorToX(next) : x1 + QFontMetricsF(font()).horizontalAdvance(u' ');
    const int y = lineTop(p.line) + row.lineNumber() * lineHeight_;
    return {kLeftMargin - xOffset_ + qRound(x1), y, std::max(1, qRound(x2 - x1)), lineHeight_};
}

// The caret's x in the layout's coordinates (from the anchor), as moves up and down keep it.
qreal TMemo::caretX() const
{
    const QRect r = characterRect(caret_);
    return r.isNull() ? 0 : r.left() - kLeftMargin + xOffset_;
}

QRect TMemo::caretRect() const
{
    const QRect r = characterRect(caret_);
    return r.isNull() ? QRect() : QRect(r.left() - 2, r.top(), 5, lineHeight_);
}

TMemo::Pos TMemo::positionAt(QPoint point) const
{
    const Int64 lines = shownCount();
    const qreal y = point.y() - kTopMargin;
    QTextLayout layout;
    Int64 line = topLine();
    int row = 0;
    Span span;
    if (!wordWrap_ || y < 0) {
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
    return posIn(span, line, unitInRow(layout, row, point.x() - kLeftMargin + xOffset_));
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
    const Pos from = selectionStart(), to = selectionEnd();
    const bool showCaret = caretOn_ && hasFocus();
    const qreal breakWidth = QFontMetricsF(font()).horizontalAdvance(u' ');

    Int64 line = top;
    int y = kTopMargin;
    if (!wordWrap_) { // one row a line: start at the first row in the area
        const int skip = std::max(0, (area.top() - kTopMargin) / lineHeight_);
        line += skip;
        y += skip * lineHeight_;
    }
    QTextLayout layout;
    for (; line < lines && y <= area.bottom(); ++line) {
        const Span span = layoutInView(layout, line);
        const int rows = layout.lineCount();
        const QPointF origin(kLeftMargin - xOffset_, y);
        y += rows * lineHeight_;
        if (y <= area.top())
            continue;
        QList<QTextLayout::FormatRange> selection;
        if (from != to && line >= from.line && line <= to.line) {
            const int start = line == from.line ? unitIn(span, line, from.column) : 0;
            const int end =
                line == to.line ? unitIn(span, line, to.column) : static_cast<int>(layout.text().size());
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
                const QTextLine lastRow = layout.lineAt(rows - 1);
                painter.fillRect(QRectF(origin.x() + lastRow.naturalTextWidth(),
                                        origin.y() + (rows - 1) * lineHeight_, breakWidth, lineHeight_),
                                 pal.brush(QPalette::Highlight));
            }
        }
        layout.draw(&painter, origin, selection);
        if (showCaret && line == caret_.line && caret_.column >= span.begin && caret_.column <= span.end)
            layout.drawCursor(&painter, origin, unitIn(span, line, caret_.column), 1);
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
        const QRect r = caretRect();
        if (!r.isNull())
            viewport()->update(r);
    } else if (e->timerId() == dragTimer_.timerId()) {
        setSelection(anchor_, positionAt(dragPoint_.toPoint())); // past an edge: scrolls a little each tick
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
        xAnchor_ = 0;
        xOffset_ = 0;
        return;
    }
    // Far into a long line the anchor moves with the caret, so that what is laid out
    // stays near what is shown. Lines are then aligned at the anchor's column rather
    // than at their starts, which only shows where two long lines differ in width.
    const Int64 begin = spanFrom(caret_.line, xAnchor_, xAnchor_).begin;
    const bool reachesAnchor = store_.lineLength(caret_.line) >= xAnchor_;
    if (!reachesAnchor || caret_.column < begin || caret_.column - begin > kAnchorSpan) {
        xAnchor_ = caret_.column <= kAnchorSpan
                       ? 0
                       : spanFrom(caret_.line, caret_.column - kAnchorSpan / 2, 0).begin;
        xOffset_ = 0;
    }
    const int x = qRound(caretX());
    const int width = std::max(1, viewport()->width() - 2 * kLeftMargin - 1);
    if (x < xOffset_)
        xOffset_ = std::max(0, x - width / 4);
    else if (x > xOffset_ + width)
        xOffset_ = x - width + width / 4;
}

void TMemo::select(Pos anchor, Pos caret)
{
    preferredX_ = -1;
    setSelection(anchor, caret);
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
    return {toInt(vcl::utf8::unitOfByte(store_.line(caret_.line), static_cast<size_t>(caret_.column))),
            toInt(caret_.line)};
}

void TMemo::setCaretPos(QPoint pos, bool keepAnchor)
{
    const Int64 line = std::clamp<Int64>(pos.y(), 0, shownCount() - 1);
    const Pos p{line, static_cast<Int64>(vcl::utf8::byteOfUnit(store_.line(line), std::max(0, pos.x())))};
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
    case Move::WordLeft: {
        if (from.column == 0)
            return from.line > 0 ? Pos{from.line - 1, store_.lineLength(from.line - 1)} : from;
        const Span span = layoutAround(layout, from, kNearby);
        const auto mode = how == Move::Left ? QTextLayout::SkipCharacters : QTextLayout::SkipWords;
        return posIn(span, from.line,
                     layout.previousCursorPosition(unitIn(span, from.line, from.column), mode));
    }
    case Move::Right:
    case Move::WordRight: {
        if (from.column >= length)
            return from.line + 1 < lines ? Pos{from.line + 1, 0} : from;
        const Span span = layoutAround(layout, from, kNearby);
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
        const Span span = layoutInView(layout, line);
        return posIn(span, line, unitInRow(layout, row, preferredX_));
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
        target = how == Move::Left ? selectionStart() : selectionEnd(); // collapse first, as editors do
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
    return store_.text(selectionStart(), selectionEnd());
}

void TMemo::selectWordAt(Pos p)
{
    const Span span = spanFrom(p.line, p.column - kNearby, p.column + kNearby + 4);
    const QString text = toQString(store_.line(p.line).substr(static_cast<size_t>(span.begin),
                                                              static_cast<size_t>(span.end - span.begin)));
    auto start = static_cast<qsizetype>(unitIn(span, p.line, p.column));
    auto end = start;
    while (start > 0 && isWordChar(text[start - 1]))
        --start;
    while (end < text.size() && isWordChar(text[end]))
        ++end;
    preferredX_ = -1;
    setSelection(posIn(span, p.line, static_cast<int>(start)), posIn(span, p.line, static_cast<int>(end)));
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

Int64 TMemo::Edit::bytes() const
{
    return static_cast<Int64>(removed.size() + inserted.size());
}

// Replaces [from, to) with utf8 and tells the accessibility clients; the end of the
// new text, or none when memory ran out, with the text as it was.
std::optional<TMemo::Pos> TMemo::splice(Pos from, Pos to, std::string_view utf8)
{
    const bool tell = QAccessible::isActive();
    const int offset = tell ? toInt(store_.utf16Offset(from)) : 0;
    QString removed;
    Pos end;
    try {
        if (tell && from != to && store_.byteOffset(to) - store_.byteOffset(from) <= kAccessibleEventLimit)
            removed = toQString(store_.text(from, to));
        // Insert before removing: when memory runs out the old text is still there.
        end = store_.insert(to, utf8);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    try {
        store_.remove(from, to);
        end = afterRemoval(end, from, to);
    } catch (const std::exception &) {
        try {
            store_.remove(to, end); // back to the old text
        } catch (const std::exception &) {
            ClearUndo(); // both texts stay: nothing is lost, but the history no longer fits
        }
        return std::nullopt;
    }
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, offset, removed);
        QAccessible::updateAccessibility(&event);
    }
    if (tell && !utf8.empty() && static_cast<Int64>(utf8.size()) <= kAccessibleEventLimit) {
        QAccessibleTextInsertEvent event(this, offset, toQString(utf8));
        QAccessible::updateAccessibility(&event);
    }
    return end;
}

// Every edit comes here and goes into the history; false when memory ran out, with
// the text as it was.
bool TMemo::edit(Pos from, Pos to, std::string_view utf8, bool typing)
{
    from = store_.clamp(from);
    to = store_.clamp(to);
    if (from > to)
        std::swap(from, to);
    if (from == to && utf8.empty())
        return true;
    Edit e;
    e.at = from;
    e.removedEnd = to;
    e.typing = typing;
    const Int64 removedBytes = store_.byteOffset(to) - store_.byteOffset(from);
    bool recorded = true;
    std::optional<Pos> end;
    if (from == Pos{} && to == store_.end() && removedBytes > kWholeTextCopy) {
        // The whole text goes: set it aside as it is, rather than copy it.
        try {
            vcl::TextStore fresh(store_.limits(), store_.capacityLimit());
            end = fresh.insert({}, utf8);
            e.wholeText.emplace(std::move(fresh));
            std::swap(store_, *e.wholeText);
        } catch (const std::exception &) {
            end.reset();
        }
    } else {
        recorded = removedBytes + static_cast<Int64>(utf8.size()) <= undoLimit_;
        try {
            if (recorded) {
                e.removed = store_.text(from, to);
                e.inserted.assign(utf8);
            }
        } catch (const std::exception &) {
            recorded = false; // no room to remember it: the edit goes on without its history
        }
        if (!recorded) {
            e.removed.clear();
            e.inserted.clear();
        }
        end = splice(from, to, utf8);
    }
    shownLines_ = store_.lineCount();
    preferredX_ = -1;
    syncView();
    if (!end) {
        viewport()->update();
        return false;
    }
    e.insertedEnd = *end;
    if (recorded)
        record(std::move(e));
    else
        ClearUndo();
    setSelection(*end, *end);
    return true;
}

void TMemo::replaceRange(Pos from, Pos to, std::string_view utf8)
{
    if (!editable() || !edit(from, to, utf8, false))
        QApplication::beep();
}

void TMemo::replaceSelection(std::string_view utf8, bool typing)
{
    if (!editable() || !edit(selectionStart(), selectionEnd(), utf8, typing))
        QApplication::beep();
}

void TMemo::removeRange(Pos from, Pos to)
{
    if (from == to)
        return;
    replaceRange(from, to, {});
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

// ----- undo -------------------------------------------------------------------------

// Typing goes into the history as words do: characters typed one after another, up
// to a line break, make one edit.
void TMemo::record(Edit e)
{
    for (const Edit &r : redo_)
        historyBytes_ -= r.bytes();
    redo_.clear();
    if (e.typing && e.removed.empty() && !e.wholeText && !undo_.empty()) {
        Edit &last = undo_.back();
        if (last.typing && !last.wholeText && last.insertedEnd == e.at &&
            e.inserted.find('\n') == std::string::npos && last.inserted.find('\n') == std::string::npos) {
            last.inserted += e.inserted;
            last.insertedEnd = e.insertedEnd;
            historyBytes_ += e.bytes();
            dropHistoryBeyondLimit();
            return;
        }
    }
    if (e.wholeText) { // one whole text set aside at a time: an older one goes, with what came before it
        while (
            std::any_of(undo_.begin(), undo_.end(), [](const Edit &u) { return u.wholeText.has_value(); })) {
            historyBytes_ -= undo_.front().bytes();
            undo_.pop_front();
        }
    }
    historyBytes_ += e.bytes();
    undo_.push_back(std::move(e));
    dropHistoryBeyondLimit();
}

void TMemo::dropHistoryBeyondLimit()
{
    while (historyBytes_ > undoLimit_ && !undo_.empty()) {
        historyBytes_ -= undo_.front().bytes();
        undo_.pop_front();
    }
}

void TMemo::ClearUndo()
{
    undo_.clear();
    redo_.clear();
    historyBytes_ = 0;
}

void TMemo::SetUndoLimit(Int64 Bytes)
{
    undoLimit_ = Bytes;
    dropHistoryBeyondLimit();
}

// Undoing puts the removed text back where the inserted one is, and selects it;
// redoing does the opposite, with the caret after the inserted text.
bool TMemo::apply(Edit &e, bool undoing)
{
    std::optional<Pos> end;
    if (e.wholeText) {
        std::swap(store_, *e.wholeText);
        end = store_.end();
        xAnchor_ = 0;
        xOffset_ = 0;
    } else {
        end = splice(e.at, undoing ? e.insertedEnd : e.removedEnd, undoing ? e.removed : e.inserted);
    }
    shownLines_ = store_.lineCount();
    preferredX_ = -1;
    syncView();
    viewport()->update();
    if (!end)
        return false;
    if (undoing)
        setSelection(e.at, *end);
    else
        setSelection(*end, *end);
    return true;
}

void TMemo::Undo()
{
    replay(undo_, redo_, true);
}

void TMemo::Redo()
{
    replay(redo_, undo_, false);
}

// Takes the last edit of one history, applies it, and hands it to the other.
void TMemo::replay(std::deque<Edit> &from, std::deque<Edit> &to, bool undoing)
{
    if (!editable() || from.empty()) {
        QApplication::beep();
        return;
    }
    if (!apply(from.back(), undoing))
        return refuse(undoing ? "Out of memory while undoing" : "Out of memory while redoing");
    to.push_back(std::move(from.back()));
    from.pop_back();
}

// ----- clipboard --------------------------------------------------------------------

// An error box, as a command's error gets; the memo is as it was.
void TMemo::refuse(const String &message)
{
    Application->ShowException(Exception(message));
}

void TMemo::CopyToClipboard()
{
    copySelection();
}

bool TMemo::copySelection()
{
    if (!hasSelection())
        return false;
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
    if (!hasSelection())
        return;
    if (!editable()) {
        QApplication::beep();
        return;
    }
    if (copySelection())
        ClearSelection();
}

// Another program's text is read by the layer, which learns its size first: the
// toolkit's own reading of a very large selection does not survive it.
void TMemo::PasteFromClipboard()
{
    if (!editable()) {
        QApplication::beep();
        return;
    }
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return;
    const auto tooLarge = [this](Int64 bytes) {
        refuse("The clipboard's text is too large to paste: " + bytesText(bytes) + ", at most " +
               bytesText(clipboardLimit_));
    };
    vcl::ClipboardText offered = vcl::clipboardText(clipboardLimit_);
    if (offered.status == vcl::ClipboardText::TooLarge)
        return tooLarge(offered.size);
    if (offered.status == vcl::ClipboardText::OutOfMemory)
        return refuse("Out of memory while pasting");
    std::string utf8 = std::move(offered.utf8);
    if (offered.status == vcl::ClipboardText::Unknown) {
        // As UTF-8 bytes, measured before anything else is made of them.
        try {
            const QString utf8Format = QStringLiteral("text/plain;charset=utf-8");
            const QByteArray bytes =
                mime->data(mime->hasFormat(utf8Format) ? utf8Format : QStringLiteral("text/plain"));
            if (bytes.size() > clipboardLimit_)
                return tooLarge(bytes.size());
            utf8.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        } catch (const std::exception &) {
            return refuse("Out of memory while pasting");
        }
    }
    if (static_cast<Int64>(utf8.size()) > clipboardLimit_)
        return tooLarge(static_cast<Int64>(utf8.size()));
    if (!utf8.empty() && !edit(selectionStart(), selectionEnd(), utf8, false))
        refuse("Out of memory while pasting");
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
    const Span surrounding = spanFrom(caret_.line, caret_.column - kNearby, caret_.column + kNearby + 4);
    switch (query) {
    case Qt::ImEnabled:
        return editable();
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return unitIn(surrounding, caret_.line, caret_.column);
    case Qt::ImAnchorPosition:
        return unitIn(surrounding, caret_.line, anchor_.line == caret_.line ? anchor_.column : caret_.column);
    case Qt::ImSurroundingText:
        return toQString(store_.line(caret_.line)
                             .substr(static_cast<size_t>(surrounding.begin),
                                     static_cast<size_t>(surrounding.end - surrounding.begin)));
    case Qt::ImCurrentSelection:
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
    if (e->button() != Qt::LeftButton || lines_->updating())
        return;
    setFocus(Qt::MouseFocusReason);
    const Pos p = positionAt(e->position().toPoint());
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
    setSelection(anchor_, positionAt(dragPoint_.toPoint()));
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
    selectWordAt(positionAt(e->position().toPoint()));
}

void TMemo::contextMenuEvent(QContextMenuEvent *e)
{
    if (lines_->updating())
        return;
    QMenu menu(this);
    const bool canEdit = editable();
    const bool selected = hasSelection();
    // Whether there is text to paste is asked of the clipboard's formats: its text
    // may be gigabytes.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const bool canPaste = canEdit && mime && mime->hasText();
    menu.addAction(tr("&Undo"), this, &TMemo::Undo)->setEnabled(canEdit && CanUndo());
    menu.addAction(tr("&Redo"), this, &TMemo::Redo)->setEnabled(canEdit && CanRedo());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, &TMemo::CutToClipboard)->setEnabled(canEdit && selected);
    menu.addAction(tr("&Copy"), this, &TMemo::CopyToClipboard)->setEnabled(selected);
    menu.addAction(tr("&Paste"), this, &TMemo::PasteFromClipboard)->setEnabled(canPaste);
    menu.addAction(tr("&Delete"), this, &TMemo::ClearSelection)->setEnabled(canEdit && selected);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &TMemo::SelectAll);
    menu.exec(e->globalPos());
}
