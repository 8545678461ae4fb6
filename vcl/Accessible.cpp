#include "vcl/Accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaMethod>
#include <QShortcut>
#include <QStyle>

#include <cmath>
#include <limits>

#include "vcl/ExtCtrls.h"
#include "vcl/Memo.h"
#include "vcl/MemoAccessible.h"
#include "vcl/Spin.h"

namespace {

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

// A form: the main window, or a dialog once its dialog border is set.
class FormAccessible final : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget *form) : QAccessibleWidget(form, QAccessible::Window) {}

    QAccessible::Role role() const override
    {
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isModal();
        return s;
    }
};

// Labels and static texts. Named by the static text that labels them, or else by
// their own caption; Qt's interface would fall back to the title of the group box
// they sit in. A caption that is not the name is the value, read as a text too.
class LabelAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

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

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto rels = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            if (QAccessibleInterface *buddy = QAccessible::queryAccessibleInterface(label()->buddy()))
                rels.append({buddy, QAccessible::Labelled});
        }
        return rels;
    }

    // A clickable static text is pressed as a click on it; the rest offer nothing.
    QStringList actionNames() const override
    {
        if (clickable() && widget()->isEnabled())
            return {pressAction()};
        return {};
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && clickable() && widget()->isEnabled())
            clickedSignal().invoke(widget());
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
        return QRect(widget()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        for (int i = 0; i < characterCount(); ++i)
            if (characterRect(i).contains(point))
                return i;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // One run without attributes over the whole caption.
        *startOffset = offset < 0 ? -1 : 0;
        *endOffset = offset < 0 ? -1 : characterCount();
        return {};
    }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
    QString caption() const { return label()->text(); }
    bool namedByAnother() const { return !widget()->accessibleName().isEmpty() || labelOf(widget()); }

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

// A bevel: a line between parts of a form is a separator; a box or frame is only
// drawing. Neither has a name of its own.
class BevelAccessible final : public QAccessibleWidget {
public:
    explicit BevelAccessible(TBevel *bevel) : QAccessibleWidget(bevel, QAccessible::Separator) {}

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

class PaneAccessible final : public QAccessibleWidget {
public:
    explicit PaneAccessible(QWidget *panel) : QAccessibleWidget(panel, QAccessible::Pane) {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

// The spin edit: one spin box holding a number; the line edit inside it is its
// editable text. A value set through it is kept to the control's 32 bits (and its
// bounds), never wrapped.
class SpinEditAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinEditAccessible(TSpinEdit *spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(spin()->Value());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return spin()->Value(); }
    void setCurrentValue(const QVariant &value) override
    {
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

private:
    TSpinEdit *spin() const { return static_cast<TSpinEdit *>(widget()); }
    bool unbounded() const { return spin()->MinValue() == 0 && spin()->MaxValue() == 0; }
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TForm"))
        return new FormAccessible(widget);
    if (className == QLatin1String("TLabel") || className == QLatin1String("TStaticText"))
        if (auto *label = qobject_cast<QLabel *>(widget))
            return new LabelAccessible(label);
    if (className == QLatin1String("TBevel"))
        if (auto *bevel = qobject_cast<TBevel *>(widget))
            return new BevelAccessible(bevel);
    if (className == QLatin1String("TPanel"))
        return new PaneAccessible(widget);
    if (className == QLatin1String("TSpinEdit"))
        if (auto *spin = qobject_cast<TSpinEdit *>(widget))
            return new SpinEditAccessible(spin);
    if (className == QLatin1String("TMemo"))
        if (auto *memo = qobject_cast<TMemo *>(widget))
            return new vcl::MemoAccessible(memo);
    return nullptr;
}

} // namespace

namespace vcl {

void installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(installed);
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
