#include "vcl/Spin.h"

#include <QInputMethodEvent>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <limits>

#include "vcl/Clipboard.h"
#include "vcl/SysUtils.h"

namespace {

// Text may be narrowed this far (in percent), and no further: ten digits still
// fit a 65-pixel control in an 8-point font.
constexpr int kNarrowestStretch = 55;

QToolButton *makeButton(QWidget *parent, const char *name, Qt::ArrowType arrow, const QString &accessibleName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(TSpinEdit::kRepeatDelayMs);
    button->setAutoRepeatInterval(TSpinEdit::kRepeatIntervalMs);
    return button;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget *parent)
    : TControlOf<QWidget>(parent), edit_(new QLineEdit(this)),
      up_(makeButton(this, "up", Qt::UpArrow, tr("Up"))),
      down_(makeButton(this, "down", Qt::DownArrow, tr("Down")))
{
    edit_->setObjectName(QStringLiteral("edit"));
    edit_->installEventFilter(this);
    edit_->setText(QStringLiteral("0"));
    edit_->setMaxLength(kMaxLength);
    // Text is pasted or typed; a dropped text would bypass the limit's beep.
    edit_->setAcceptDrops(false);
    // One tab stop: the control itself, which hands its keys, input method and
    // focus to the text, as a spin box does; a click in the text focuses the
    // control. So a screen reader meets the spin box, with its value and range,
    // and not a bare text inside it.
    setFocusPolicy(edit_->focusPolicy());
    setAttribute(Qt::WA_InputMethodEnabled);
    edit_->setFocusProxy(this);

    // A step comes with the press, as a Windows spin button gives it, and again
    // with each repeat of a held button (a repeat emits pressed() again); the
    // release adds none.
    for (QToolButton *button : {up_, down_}) {
        const int direction = button == up_ ? 1 : -1;
        connect(button, &QToolButton::pressed, this, [this, direction] {
            if (!edit_->hasFocus())
                edit_->setFocus(Qt::MouseFocusReason);
            step(direction);
        });
    }
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        fitText();
        if (!QAccessible::isActive())
            return;
        if (typing_) {
            typedValue_.start(kTypedValueDelayMs, this);
            return;
        }
        typedValue_.stop();
        sendValue();
    });
    // The caret and the selection are the spin box's, which a screen reader
    // follows (vcl/Accessible.cpp).
    connect(edit_, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
        if (QAccessible::isActive() && !focusing_ && !typing_) {
            QAccessibleTextCursorEvent moved(this, now);
            QAccessible::updateAccessibility(&moved);
        }
    });
    // A caret that typing moves, and a selection that it replaces, go with the
    // typed text, which is heard: told apart, they were said as "Text unselected".
    connect(edit_, &QLineEdit::selectionChanged, this, [this] {
        if (QAccessible::isActive() && !focusing_ && !typing_) {
            const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
            const int end = edit_->hasSelectedText() ? edit_->selectionEnd() : start;
            QAccessibleTextSelectionEvent selected(this, start, end);
            QAccessible::updateAccessibility(&selected);
        }
    });
    layoutParts();
}

void TSpinEdit::sendValue()
{
    QAccessibleValueChangeEvent changed(this, Value());
    QAccessible::updateAccessibility(&changed);
}

void TSpinEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != typedValue_.timerId())
        return TControlOf<QWidget>::timerEvent(event);
    typedValue_.stop();
    if (QAccessible::isActive())
        sendValue();
}

Integer TSpinEdit::bounded(Integer value) const
{
    if (minValue_ == 0 && maxValue_ == 0)
        return value;
    if (value < minValue_)
        return minValue_;
    if (value > maxValue_)
        return maxValue_;
    return value;
}

Integer TSpinEdit::Value() const
{
    return bounded(StrToIntDef(Text(), minValue_));
}

void TSpinEdit::SetValue(Integer NewValue)
{
    edit_->setText(QString::number(bounded(NewValue)));
}

String TSpinEdit::Text() const
{
    return edit_->text().toStdString();
}

namespace {

// The first `room` units of a text, never half of a surrogate pair.
QString cutTo(const QString &text, int room)
{
    if (text.size() <= room)
        return text;
    int n = std::max(room, 0);
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

} // namespace

// What a text put in whole keeps: at most kMaxLength units.
void TSpinEdit::SetText(const String &S)
{
    edit_->setText(cutTo(QString::fromStdString(S), kMaxLength));
}

// Units left for an insertion that replaces the selection.
int TSpinEdit::room() const
{
    return kMaxLength -
           (static_cast<int>(edit_->text().size()) - static_cast<int>(edit_->selectedText().size()));
}

// The one way text comes from a clipboard (Ctrl+V, Shift+Insert, a middle click, the
// menu): cut to the room there is, with a beep when it is cut. Only as many bytes
// are read as can fill that room, so a 400 MB paste is never held.
void TSpinEdit::paste(QClipboard::Mode mode)
{
    if (edit_->isReadOnly())
        return;
    const int fits = room();
    // A unit of UTF-16 takes at most 3 bytes of UTF-8; a few more finish the last character.
    const Int64 enough = Int64{std::max(fits, 0)} * 3 + 4;
    const std::optional<vcl::PastedText> pasted = vcl::PasteText(this, mode, enough, vcl::PasteOverflow::Cut);
    if (!pasted)
        return;
    QString text = QString::fromUtf8(pasted->utf8.data(), static_cast<qsizetype>(pasted->utf8.size()));
    bool cut = pasted->cut;
    if (text.isEmpty() && !edit_->hasSelectedText())
        return;
    if (text.size() > fits) {
        text = cutTo(text, fits);
        cut = true;
    }
    if (cut)
        refuseKey();
    edit_->insert(text);
}

// The line edit's own menu reads the whole clipboard only to enable Paste; this
// one asks whether it holds text at all.
void TSpinEdit::showContextMenu(const QPoint &globalPos)
{
    QMenu menu(this);
    const bool editable = !edit_->isReadOnly();
    const bool selected = edit_->hasSelectedText();
    menu.addAction(tr("&Undo"), edit_, &QLineEdit::undo)->setEnabled(editable && edit_->isUndoAvailable());
    menu.addAction(tr("&Redo"), edit_, &QLineEdit::redo)->setEnabled(editable && edit_->isRedoAvailable());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), edit_, &QLineEdit::cut)->setEnabled(editable && selected);
    menu.addAction(tr("&Copy"), edit_, &QLineEdit::copy)->setEnabled(selected);
    QAction *pasteAction = menu.addAction(tr("&Paste"), this, [this] { paste(QClipboard::Clipboard); });
    pasteAction->setObjectName(QStringLiteral("edit-paste"));
    pasteAction->setEnabled(editable && vcl::ClipboardOffersText());
    menu.addAction(tr("Delete"), edit_, [this] { edit_->del(); })->setEnabled(editable && selected);
    menu.addSeparator();
    menu.addAction(tr("Select All"), edit_, &QLineEdit::selectAll)->setEnabled(!edit_->text().isEmpty());
    menu.exec(globalPos);
}

// Stepping stops at the ends of the 32-bit range instead of wrapping around.
void TSpinEdit::step(int direction)
{
    Integer value = Value();
    if (direction > 0 && value < std::numeric_limits<Integer>::max())
        ++value;
    else if (direction < 0 && value > std::numeric_limits<Integer>::min())
        --value;
    SetValue(value);
}

// Digits, signs, the decimal separator and control characters may be typed;
// keys that type nothing (arrows, Home, Delete) and shortcuts (Ctrl+V: pasted
// text is not checked) pass.
bool TSpinEdit::keyAllowed(const QKeyEvent *key) const
{
    const QString text = key->text();
    if (text.isEmpty())
        return true;
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier))
        return true; // a shortcut: the line edit inserts no text for it
    return textAllowed(text);
}

// What may be typed, whether by a key or through an input method.
bool TSpinEdit::textAllowed(const QString &text) const
{
    if (text == locale().decimalPoint())
        return true;
    for (const QChar c : text) {
        const bool allowed =
            (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c.category() == QChar::Other_Control;
        if (!allowed)
            return false;
    }
    return true;
}

// A typed character that finds the field full is refused too; keys that type
// nothing or are shortcuts insert nothing.
bool TSpinEdit::textFits(const QKeyEvent *key) const
{
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier))
        return true;
    const QString text = key->text();
    if (text.size() == 1 && text.at(0).category() == QChar::Other_Control)
        return true; // Backspace, Tab: they type nothing
    return text.size() <= room();
}

void TSpinEdit::refuseKey()
{
    QApplication::beep();
    Q_EMIT keyRefused();
}

bool TSpinEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_ && event->type() == QEvent::InputMethod) {
        // Text an input method commits (compose sequences, dead keys) is typed text.
        const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
        if (commit.isEmpty() || (textAllowed(commit) && commit.size() <= room()))
            return false;
        refuseKey();
        return true;
    }
    if (watched == edit_ && event->type() == QEvent::ContextMenu) {
        showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (watched == edit_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // The primary selection, pasted where the middle button put the caret.
        if (edit_->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            edit_->deselect();
            paste(QClipboard::Selection);
        }
        return true;
    }
    if (watched != edit_ || event->type() != QEvent::KeyPress)
        return TControlOf<QWidget>::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Paste)) {
        paste(QClipboard::Clipboard);
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Up:
        step(1);
        return true;
    case Qt::Key_Down:
        step(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        refuseKey(); // and kept from the form: no default button fires
        return true;
    default:
        if (keyAllowed(key) && (key->text().isEmpty() || textFits(key)))
            return false;
        refuseKey();
        return true;
    }
}

// What reaches the control goes to its text by the same rules as what is sent
// to the text itself (eventFilter). The text's own handler is called directly:
// sent, a key it leaves would come back up to the control.
bool TSpinEdit::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return eventFilter(edit_, event) || edit_->event(event);
    case QEvent::InputMethod: {
        if (eventFilter(edit_, event))
            return true;
        typing_ = true;
        const bool taken = edit_->event(event);
        typing_ = false;
        return taken;
    }
    default:
        return TControlOf<QWidget>::event(event);
    }
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    if (!eventFilter(edit_, event)) {
        // A key that types (Backspace and Delete too), not a move or a shortcut.
        const Qt::KeyboardModifiers mods = event->modifiers();
        typing_ = !event->text().isEmpty() &&
                  !(mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier));
        edit_->event(event);
        typing_ = false;
    }
}

void TSpinEdit::keyReleaseEvent(QKeyEvent *event)
{
    edit_->event(event);
}

// The text selected as the focus comes is read with the focus: told apart, it
// would be heard before the field is named.
void TSpinEdit::focusInEvent(QFocusEvent *event)
{
    focusing_ = true;
    edit_->event(event);
    focusing_ = false;
    TControlOf<QWidget>::focusInEvent(event);
}

// Leaving the field drops its selection, which is no news once the focus is gone.
void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    typedValue_.stop(); // the keys were heard; the next control is what is said now
    focusing_ = true;
    edit_->event(event);
    focusing_ = false;
    TControlOf<QWidget>::focusOutEvent(event);
}

void TSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    eventFilter(edit_, event);
}

QVariant TSpinEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return edit_->inputMethodQuery(query);
}

void TSpinEdit::resizeEvent(QResizeEvent *event)
{
    TControlOf<QWidget>::resizeEvent(event);
    layoutParts();
}

void TSpinEdit::changeEvent(QEvent *event)
{
    TControlOf<QWidget>::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutParts();
}

// The line edit fills the control and its frame is the control's; the buttons
// sit stacked inside that frame at the right, and the text keeps clear of them.
void TSpinEdit::layoutParts()
{
    const QRect r = rect();
    edit_->setGeometry(r);
    const int frame = edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_);
    const int inside = qMax(2, r.height() - 2 * frame);
    const int buttonWidth = qBound(11, inside * 3 / 5, 17);
    const int upHeight = inside / 2;
    const int left = r.width() - frame - buttonWidth;
    up_->setGeometry(left, frame, buttonWidth, upHeight);
    down_->setGeometry(left, frame + upHeight, buttonWidth, inside - upHeight);
    edit_->setTextMargins(0, 0, buttonWidth, 0);
    // QLineEdit keeps 2 pixels clear inside its frame on each side, and one for the caret.
    textRoom_ = r.width() - 2 * frame - buttonWidth - 2 * 2 - 1;
    fitText();
}

// Ten digits of an 8-point font do not fit beside the buttons of a 65-pixel
// control, and a number cut off or scrolled is misread. A text too wide for the
// room is set narrower, as little as it needs; short texts keep the font as is.
void TSpinEdit::fitText()
{
    const QString text = edit_->text();
    // Measured in the control's own font first: a text that fits needs no other font
    // made for it.
    QFont f = font();
    if (QFontMetrics(f).horizontalAdvance(text) > textRoom_) {
        for (int stretch = 95;; stretch -= 5) {
            f.setStretch(stretch);
            if (QFontMetrics(f).horizontalAdvance(text) <= textRoom_ || stretch <= kNarrowestStretch)
                break;
        }
    }
    if (edit_->font() != f)
        edit_->setFont(f);
}

QSize TSpinEdit::sizeHint() const
{
    return edit_->sizeHint();
}

QSize TSpinEdit::minimumSizeHint() const
{
    return edit_->minimumSizeHint();
}
