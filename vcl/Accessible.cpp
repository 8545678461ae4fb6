#include "vcl/Accessible.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vcl/AccessibleScreen.h"
#include "vcl/Announcement.h"
#include "vcl/Commands.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Memo.h"
#include "vcl/MemoAccessible.h"
#include "vcl/Spin.h"

namespace {

// The character under a point, by each character's rectangle: a short text's way.
int offsetByRects(const QAccessibleTextInterface &text, const QPoint &point)
{
    for (int i = 0; i < text.characterCount(); ++i)
        if (text.characterRect(i).contains(point))
            return i;
    return -1;
}

// One run without attributes over the whole text, so that a screen reader finds
// every character inside a run.
QString oneRunOverAll(int characters, int offset, int *startOffset, int *endOffset)
{
    const bool inside = offset >= 0 && offset <= characters;
    *startOffset = inside ? 0 : -1;
    *endOffset = inside ? characters : -1;
    return {};
}

// The text a labelling label shows: a label with a buddy underlines "&x" and
// shows "&&" as "&".
QString withoutMnemonics(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The sibling label whose buddy the widget is, if any.
QLabel *labelOf(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (!parent)
        return nullptr;
    for (QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == widget)
            return label;
    return nullptr;
}

// A window that a modal one (a dialog, or a command's progress window) blocks
// takes no clicks, and so no actions from a screen reader either.
bool blockedByModal(const QWidget *widget)
{
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != widget->window() && !modal->isAncestorOf(widget);
}

// A button's press over the bus: a click, which on a disabled button or one a
// modal window blocks does nothing.
void pressOverTheBus(QAbstractButton *button)
{
    if (button->isEnabled() && !blockedByModal(button))
        button->animateClick();
}

// A dialog that has no description of its own is described by what it shows,
// as a message box is by its message: its labels and its read-only texts.
bool isDescribingDialog(const QWidget *form)
{
    return form && form->inherits("TForm") && form->windowType() == Qt::Dialog &&
           form->accessibleDescription().isEmpty();
}

// A label that is part of what its dialog says (no other control's label).
bool describesItsDialog(const QLabel *label)
{
    return isDescribingDialog(label->window()) && !label->buddy() && label->pixmap().isNull() &&
           !label->text().isEmpty();
}

// The texts a dialog shows, top to bottom and then left to right: each label's
// caption and each read-only memo's lines (of a long one, its start), one a line.
QString shownText(const QWidget *form)
{
    constexpr int kLongest = 4096;
    struct Piece {
        QPoint at;
        QString text;
    };
    std::vector<Piece> pieces;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(form) || w->window() != form)
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w); label && describesItsDialog(label))
            text = withoutMnemonics(label->text()).trimmed();
        else if (auto *memo = qobject_cast<TMemo *>(w); memo && memo->ReadOnly())
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(memo))
                if (QAccessibleTextInterface *t = iface->textInterface())
                    text = t->text(0, std::min(t->characterCount(), kLongest)).trimmed();
        if (!text.isEmpty())
            pieces.push_back({w->mapTo(form, QPoint()), text});
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList lines;
    for (const Piece &p : pieces)
        lines << p.text;
    return lines.join(QLatin1Char('\n'));
}

// A form: the main window, or a dialog once its dialog border is set. Its
// announcement (vcl/Announcement.h) is its last child.
class FormAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit FormAccessible(QWidget *form) : ScreenAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return QAccessibleWidget::childCount() + (announcement() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        if (announcement() && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(announcement());
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && announcement() && child->object() == announcement())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessible::Role role() const override
    {
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
    // A screen reader says a dialog's description as it opens.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && isDescribingDialog(widget()))
            return shownText(widget());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isModal();
        return s;
    }

private:
    vcl::Announcement *announcement() const { return vcl::Announcement::find(widget()); }
};

// What a window says without being asked: a notification, named by what it says,
// shown from its first words on. It has no place of its own on the screen.
class AnnouncementAccessible final : public QAccessibleObject {
public:
    explicit AnnouncementAccessible(vcl::Announcement *announcement) : QAccessibleObject(announcement) {}

    QAccessible::Role role() const override { return QAccessible::Notification; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? announcement()->text() : QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !announcement()->shown();
        s.offscreen = s.invisible;
        return s;
    }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(announcement()->window());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QWindow *window() const override
    {
        QWidget *w = announcement()->window();
        return w ? w->windowHandle() : nullptr;
    }

private:
    vcl::Announcement *announcement() const { return static_cast<vcl::Announcement *>(object()); }
};

// Labels and static texts. Named by the static text that labels them, or else by
// their own caption; Qt's interface would fall back to the title of the group box
// they sit in. A caption that is not the name is the value, read as a text too.
class LabelAccessible final : public vcl::ScreenAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelAccessible(QLabel *label) : ScreenAccessibleWidget(label, QAccessible::StaticText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::Role role() const override
    {
        if (!label()->pixmap().isNull())
            return QAccessible::Graphic;
        return clickable() ? QAccessible::Button : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (const QLabel *by = labelOf(widget()))
                return withoutMnemonics(by->text()).trimmed();
            return caption().trimmed();
        case QAccessible::Value:
            return namedByAnother() ? caption() : QString();
        case QAccessible::Accelerator:
            return shortcutText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // A value not yet shown takes no room on the screen: read around, it reads
    // as the blank it is, and not as its name. It stays showing all the same,
    // the same object throughout: a screen reader's client library keeps the
    // states it first read and takes back only "showing" from an event, so an
    // object once off the screen would never be read as visible again.
    QRect rect() const override
    {
        const QRect r = ScreenAccessibleWidget::rect();
        if (blankValue())
            return QRect(r.topLeft(), QSize(0, 0));
        return r;
    }

    // A label labels its buddy; one that is part of what its dialog says labels
    // the dialog, which reads it in its description (and so it is not read
    // again on its own).
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto rels = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            if (QAccessibleInterface *buddy = QAccessible::queryAccessibleInterface(label()->buddy()))
                rels.append({buddy, QAccessible::Labelled});
            else if (describesItsDialog(label()))
                if (QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(widget()->window()))
                    rels.append({dialog, QAccessible::Labelled});
        }
        return rels;
    }

    // A clickable static text is pressed as a click on it; the rest offer nothing.
    // A disabled one keeps its action and does nothing, as a click does nothing.
    QStringList actionNames() const override
    {
        if (clickable())
            return {pressAction()};
        return {};
    }
    // The click comes after the reply, as a button's own press does: a handler
    // that opens a modal box would keep the caller waiting until it closes.
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && clickable() && widget()->isEnabled() && !blockedByModal(widget()))
            clickedSignal().invoke(widget(), Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == pressAction() && !shortcutText().isEmpty())
            return {shortcutText()};
        return {};
    }

    // The text interface: the caption, one line, nothing to select.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset < 0 || endOffset < startOffset)
            return {};
        return caption().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(caption().size()); }
    QRect characterRect(int offset) const override
    {
        const QString s = caption();
        if (offset < 0 || offset >= s.size())
            return {};
        const QFontMetrics fm(widget()->font());
        const QRect line = textRect();
        const QRect r(line.left() + fm.horizontalAdvance(s.left(offset)), line.top(),
                      fm.horizontalAdvance(s.mid(offset, 1)), fm.height());
        return vcl::toScreen(widget(), QRect(widget()->mapToGlobal(r.topLeft()), r.size()));
    }
    int offsetAtPoint(const QPoint &point) const override { return offsetByRects(*this, point); }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        return oneRunOverAll(characterCount(), offset, startOffset, endOffset);
    }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
    QString caption() const { return label()->text(); }
    bool namedByAnother() const { return !widget()->accessibleName().isEmpty() || labelOf(widget()); }
    bool blankValue() const { return namedByAnother() && caption().isEmpty() && label()->pixmap().isNull(); }

    QMetaMethod clickedSignal() const
    {
        const QMetaObject *mo = widget()->metaObject();
        const int index = mo->indexOfSignal("clicked()");
        return index < 0 ? QMetaMethod() : mo->method(index);
    }
    // Clickable when its form binds a handler to its clicks.
    bool clickable() const
    {
        return clickedSignal().isValid() && !widget()->property("OnClick").toString().isEmpty();
    }
    QString shortcutText() const
    {
        for (const QShortcut *s : widget()->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly))
            if (s->isEnabled() && !s->key().isEmpty())
                return s->key().toString(QKeySequence::NativeText);
        return {};
    }
    // Where the caption's single line is drawn, in the label's coordinates.
    QRect textRect() const
    {
        const QLabel *l = label();
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const QSize size = QFontMetrics(l->font()).size(Qt::TextSingleLine, caption());
        return QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, room);
    }
};

// A push button, as the toolkit's own interface gives it (named by its text
// without the mnemonic's "&", pressed by a delayed click, a default button said
// so), except that a window blocked by a modal one refuses the press as it
// refuses a click.
class ButtonAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit ButtonAccessible(QPushButton *button) : ScreenAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? withoutMnemonics(button()->text()) : name;
        }
        if (t == QAccessible::Accelerator) {
            const QKeySequence key = QKeySequence::mnemonic(button()->text());
            if (!key.isEmpty())
                return key.toString(QKeySequence::NativeText);
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.defaultButton = button()->isDefault();
        return s;
    }
    // A disabled button keeps its action, which then does nothing, as a click
    // on it does nothing: a caller finds it and is not told it has gone.
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction())
            return QAccessibleWidget::doAction(actionName);
        pressOverTheBus(button());
    }
    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == pressAction()) {
            const QString key = text(QAccessible::Accelerator);
            if (!key.isEmpty())
                return {key};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

// A bevel: a line between parts of a form is a separator; a box or frame is only
// drawing. Neither has a name of its own.
class BevelAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit BevelAccessible(TBevel *bevel) : ScreenAccessibleWidget(bevel, QAccessible::Separator) {}

    QAccessible::Role role() const override
    {
        const auto shape = static_cast<TBevel *>(widget())->shape();
        return shape == TBevel::bsBox || shape == TBevel::bsFrame ? QAccessible::Client
                                                                  : QAccessible::Separator;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

class PaneAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit PaneAccessible(QWidget *panel) : ScreenAccessibleWidget(panel, QAccessible::Pane) {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

// The text of a line edit as a screen reader reads it: offsets, the caret and
// the selection all in the line edit's own UTF-16 units, and one run without
// attributes over the whole text, so that nothing is cut or read twice. Words,
// lines and sentences come from the text interface's own boundary helpers.
class LineEditText : public QAccessibleTextInterface {
public:
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && lineEdit()->hasSelectedText()) {
            *startOffset = lineEdit()->selectionStart();
            *endOffset = lineEdit()->selectionEnd();
        }
    }
    int selectionCount() const override { return lineEdit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            lineEdit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        startOffset = clamped(startOffset);
        endOffset = clamped(endOffset);
        // The caret ends at the end given last, as a selection made by keys leaves it.
        lineEdit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return lineEdit()->cursorPosition(); }
    void setCursorPosition(int position) override { lineEdit()->setCursorPosition(clamped(position)); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = lineEdit()->text();
        if (endOffset < 0 || endOffset > all.size())
            endOffset = static_cast<int>(all.size());
        startOffset = std::max(0, startOffset);
        return endOffset > startOffset ? all.mid(startOffset, endOffset - startOffset) : QString();
    }
    int characterCount() const override { return static_cast<int>(lineEdit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QLineEdit *e = lineEdit();
        const QString all = e->text();
        if (offset < 0 || offset >= all.size())
            return {};
        // Measured from where the caret is drawn, which already allows for the
        // frame, the margins and any scrolling of a text too long to show.
        const QFontMetrics fm(e->font());
        // The line edit gives the caret a rectangle a few pixels wider on either
        // side; the caret itself is drawn at its middle.
        const QRect caret = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int caretX = (caret.left() + caret.right() + 1) / 2;
        const int origin = caretX - fm.horizontalAdvance(all.left(e->cursorPosition()));
        const QRect r(origin + fm.horizontalAdvance(all.left(offset)), caret.top(),
                      fm.horizontalAdvance(all.mid(offset, 1)), caret.height());
        return vcl::toScreen(e, QRect(e->mapToGlobal(r.topLeft()), r.size()));
    }
    int offsetAtPoint(const QPoint &point) const override { return offsetByRects(*this, point); }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        return oneRunOverAll(characterCount(), offset, startOffset, endOffset);
    }

protected:
    virtual QLineEdit *lineEdit() const = 0;

private:
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

// The spin edit: one spin box, the focused object, holding a number in a text.
// A screen reader meets it with its label, its value and its range, and hears
// the value change (TSpinEdit sends the events); the text reads and changes as
// the field's own text. A value set through it is kept to the control's 32 bits
// (and its bounds), never wrapped. Its parts are not its children: the text is
// read through the spin box, and the arrows do what Up and Down do.
class SpinEditAccessible final : public vcl::ScreenAccessibleWidget,
                                 public QAccessibleValueInterface,
                                 public LineEditText,
                                 public QAccessibleEditableTextInterface {
public:
    explicit SpinEditAccessible(TSpinEdit *spin) : ScreenAccessibleWidget(spin, QAccessible::SpinBox) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !lineEdit()->isReadOnly();
        s.readOnly = lineEdit()->isReadOnly();
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(spin()->Value());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // Named by its label already: told of that label as well, a screen reader's
    // "where am I" said the name twice. The label still says whose it is.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto rels = QAccessibleWidget::relations(match);
        rels.removeIf([](const auto &rel) { return rel.second == QAccessible::Label; });
        return rels;
    }

    QVariant currentValue() const override { return spin()->Value(); }
    void setCurrentValue(const QVariant &value) override
    {
        if (vcl::CommandWindow() || blockedByModal(spin()))
            return; // as a key would be, while a command works or a modal box is open
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || std::isnan(v))
            return; // no number: nothing changes
        constexpr double lowest = std::numeric_limits<Integer>::min();
        constexpr double highest = std::numeric_limits<Integer>::max();
        spin()->SetValue(static_cast<Integer>(std::llround(std::clamp(v, lowest, highest))));
    }
    QVariant maximumValue() const override
    {
        return unbounded() ? std::numeric_limits<Integer>::max() : spin()->MaxValue();
    }
    QVariant minimumValue() const override
    {
        return unbounded() ? std::numeric_limits<Integer>::min() : spin()->MinValue();
    }
    QVariant minimumStepSize() const override { return 1; }

    // Edits from outside keep to what the field takes: a text that would not
    // fit whole is refused, as a paste past the limit is cut rather than kept.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        QLineEdit *e = lineEdit();
        if (e->isReadOnly() || !spin()->isEnabled() || vcl::CommandWindow() || blockedByModal(spin()))
            return;
        const int count = characterCount();
        if (endOffset == -1) // the end, as GTK and ATK take it
            endOffset = count;
        startOffset = std::clamp(startOffset, 0, count);
        endOffset = std::clamp(endOffset, startOffset, count);
        QString after = e->text();
        if (text.size() > TSpinEdit::kMaxLength - (count - (endOffset - startOffset)))
            return;
        after.replace(startOffset, endOffset - startOffset, text);
        e->setText(after);
        e->setCursorPosition(startOffset + static_cast<int>(text.size()));
    }

protected:
    QLineEdit *lineEdit() const override
    {
        return spin()->findChild<QLineEdit *>(QStringLiteral("edit"), Qt::FindDirectChildrenOnly);
    }

private:
    TSpinEdit *spin() const { return static_cast<TSpinEdit *>(widget()); }
    bool unbounded() const { return spin()->MinValue() == 0 && spin()->MaxValue() == 0; }
};

// The text inside a spin edit, about which the toolkit reports its edits, caret
// and selection: the same text as the spin box, but never the focused object
// and with no selection of its own (the spin box has them), so that a screen
// reader neither leaves the spin box for it nor reads a selection twice.
class SpinTextAccessible final : public vcl::ScreenAccessibleWidget, public LineEditText {
public:
    explicit SpinTextAccessible(QLineEdit *edit) : ScreenAccessibleWidget(edit, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        s.focusable = false;
        return s;
    }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }

protected:
    QLineEdit *lineEdit() const override { return static_cast<QLineEdit *>(widget()); }
};

// --- The toolkit's own widgets -----------------------------------------------------
// Described as the toolkit's own interfaces describe them, but made here, so that
// they too report their places in the screen's pixels: the group boxes, the
// message boxes and their parts, the progress window's, the scroll bars.

class GroupBoxAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit GroupBoxAccessible(QGroupBox *box) : ScreenAccessibleWidget(box, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return withoutMnemonics(box()->title());
        return own;
    }
    // The title labels what the box holds.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto rels = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Labelled) && !box()->title().isEmpty())
            for (QWidget *kid : box()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (!kid->isWindow())
                    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(kid))
                        rels.append({iface, QAccessible::Labelled});
        return rels;
    }

private:
    QGroupBox *box() const { return static_cast<QGroupBox *>(widget()); }
};

// A message box: an alert named by its title, whose value is its message. Its
// icon says nothing the alert does not, and is left out of the tree.
class MessageBoxAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit MessageBoxAccessible(QMessageBox *box) : ScreenAccessibleWidget(box, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString title = QAccessibleWidget::text(t);
            return title.isEmpty() ? box()->text() : title;
        }
        case QAccessible::Value:
            return box()->text();
        case QAccessible::Help:
            return box()->informativeText();
        case QAccessible::Description:
            return widget()->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return static_cast<int>(parts().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = parts();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index))
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(parts().indexOf(static_cast<QWidget *>(child->object())));
    }

private:
    QMessageBox *box() const { return static_cast<QMessageBox *>(widget()); }
    QList<QWidget *> parts() const
    {
        QList<QWidget *> shown;
        for (QWidget *w : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            auto *label = qobject_cast<QLabel *>(w);
            if (w->isWindow() || (label && !label->pixmap().isNull()))
                continue;
            shown << w;
        }
        return shown;
    }
};

// A progress bar or a scroll bar: a value within a range.
class RangeAccessible final : public vcl::ScreenAccessibleWidget, public QAccessibleValueInterface {
public:
    RangeAccessible(QWidget *w, QAccessible::Role role) : ScreenAccessibleWidget(w, role) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            if (auto *bar = qobject_cast<QProgressBar *>(widget()))
                return bar->text();
            return QString::number(currentValue().toInt());
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override
    {
        if (auto *bar = qobject_cast<QProgressBar *>(widget()))
            return bar->value();
        return static_cast<QAbstractSlider *>(widget())->value();
    }
    void setCurrentValue(const QVariant &value) override
    {
        if (auto *slider = qobject_cast<QAbstractSlider *>(widget()); slider && slider->isEnabled())
            slider->setValue(value.toInt());
    }
    QVariant maximumValue() const override
    {
        if (auto *bar = qobject_cast<QProgressBar *>(widget()))
            return bar->maximum();
        return static_cast<QAbstractSlider *>(widget())->maximum();
    }
    QVariant minimumValue() const override
    {
        if (auto *bar = qobject_cast<QProgressBar *>(widget()))
            return bar->minimum();
        return static_cast<QAbstractSlider *>(widget())->minimum();
    }
    QVariant minimumStepSize() const override
    {
        if (auto *slider = qobject_cast<QAbstractSlider *>(widget()))
            return slider->singleStep();
        return 0;
    }
};

// A tool button (a spin edit's arrows): a button named by its own name or text.
class ToolButtonAccessible final : public vcl::ScreenAccessibleWidget {
public:
    explicit ToolButtonAccessible(QAbstractButton *button)
        : ScreenAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return withoutMnemonics(static_cast<QAbstractButton *>(widget())->text());
        return own;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction())
            return QAccessibleWidget::doAction(actionName);
        pressOverTheBus(static_cast<QAbstractButton *>(widget()));
    }
};

// Anything else of the toolkit's: a plain widget with the role it plays.
QAccessibleInterface *toolkitAccessible(QWidget *widget)
{
    if (auto *box = qobject_cast<QMessageBox *>(widget))
        return new MessageBoxAccessible(box);
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        return new GroupBoxAccessible(box);
    if (auto *label = qobject_cast<QLabel *>(widget))
        return new LabelAccessible(label);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return new ButtonAccessible(button);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return new ToolButtonAccessible(button);
    if (qobject_cast<QProgressBar *>(widget))
        return new RangeAccessible(widget, QAccessible::ProgressBar);
    if (qobject_cast<QScrollBar *>(widget))
        return new RangeAccessible(widget, QAccessible::ScrollBar);
    if (qobject_cast<QAbstractSlider *>(widget))
        return new RangeAccessible(widget, QAccessible::Slider);
    if (qobject_cast<QDialogButtonBox *>(widget))
        return new vcl::ScreenAccessibleWidget(widget, QAccessible::Grouping);
    if (widget->isWindow())
        return new vcl::ScreenAccessibleWidget(
            widget, widget->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
    if (widget->metaObject() == &QFrame::staticMetaObject)
        return new vcl::ScreenAccessibleWidget(widget, QAccessible::Border);
    return new vcl::ScreenAccessibleWidget(widget);
}

// The layer's own controls, by the name of their class.
QAccessibleInterface *controlAccessible(const char *className, QWidget *widget)
{
    const auto is = [className](const char *name) { return std::strcmp(className, name) == 0; };
    if (is("TForm"))
        return new FormAccessible(widget);
    if (is("TLabel") || is("TStaticText"))
        if (auto *label = qobject_cast<QLabel *>(widget))
            return new LabelAccessible(label);
    if (is("TButton"))
        if (auto *button = qobject_cast<QPushButton *>(widget))
            return new ButtonAccessible(button);
    if (is("TBevel"))
        if (auto *bevel = qobject_cast<TBevel *>(widget))
            return new BevelAccessible(bevel);
    if (is("TPanel"))
        return new PaneAccessible(widget);
    if (is("TSpinEdit"))
        if (auto *spin = qobject_cast<TSpinEdit *>(widget))
            return new SpinEditAccessible(spin);
    if (is("QLineEdit") && qobject_cast<TSpinEdit *>(widget->parentWidget()))
        return new SpinTextAccessible(static_cast<QLineEdit *>(widget));
    if (is("TMemo"))
        if (auto *memo = qobject_cast<TMemo *>(widget))
            return new vcl::MemoAccessible(memo);
    return nullptr;
}

// Every widget is described here, the toolkit's own too, at the first asking (by
// its own class's name): a form's class is the layer's form's, a control's the
// layer's control's, anything else the toolkit's. Menus, their actions and
// free text edits keep the toolkit's interfaces.
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("vcl::Announcement"))
        if (auto *announcement = qobject_cast<vcl::Announcement *>(object))
            return new AnnouncementAccessible(announcement);
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    for (const QMetaObject *mo = object->metaObject(); mo; mo = mo->superClass())
        if (QAccessibleInterface *iface = controlAccessible(mo->className(), widget))
            return iface;
    if (qobject_cast<QMenu *>(widget) || qobject_cast<QMenuBar *>(widget) ||
        qobject_cast<QLineEdit *>(widget))
        return nullptr;
    return toolkitAccessible(widget);
}

} // namespace

namespace vcl {

void installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(installed);
}

bool readByTab(const QWidget *control)
{
    const auto *memo = qobject_cast<const TMemo *>(control);
    return memo && memo->ReadOnly() && QAccessible::isActive();
}

void lendNamesToFocusProxies(QWidget *form)
{
    for (QWidget *control : form->findChildren<QWidget *>()) {
        QWidget *proxy = control->focusProxy();
        if (!proxy || proxy == control || !control->isAncestorOf(proxy) || !proxy->accessibleName().isEmpty())
            continue;
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control)) {
            const QString name = iface->text(QAccessible::Name);
            if (!name.isEmpty())
                proxy->setAccessibleName(name);
        }
    }
}

} // namespace vcl
