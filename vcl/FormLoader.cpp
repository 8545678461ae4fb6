// Loading a form: what Qt's form files lack, read from its description (the
// table of dynamic properties in vcl/Forms.h), each property by one loader.
#include "vcl/Forms.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QMetaMethod>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <iterator>

#include "vcl/Accessible.h"
#include "vcl/Anchors.h"
#include "vcl/Announcement.h"
#include "vcl/Commands.h"
#include "vcl/SysUtils.h"

namespace {

String nameOf(const QObject *object)
{
    return object->objectName().toStdString();
}

[[noreturn]] void badValue(const char *property, const QObject *target, const QVariant &value)
{
    throw Exception(String(property) + " " + value.toString().toStdString() + " of " + nameOf(target) +
                    " is no value it takes");
}

int wholeNumber(const char *property, const QObject *target, const QVariant &value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok)
        badValue(property, target, value);
    return n;
}

bool truthValue(const char *property, const QObject *target, const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool)
        badValue(property, target, value);
    return value.toBool();
}

// A key that clicks a control while its form is the active window ("ShortCut",
// e.g. "F1"): the keyboard's way to a control that is no tab stop, through the
// same binding as the click. Hidden or disabled, the control takes no key.
void bindShortCut(QWidget *control, const QString &keys)
{
    const QKeySequence sequence(keys, QKeySequence::PortableText);
    const int signal = control->metaObject()->indexOfSignal("clicked()");
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown || signal < 0)
        throw Exception("ShortCut " + keys.toStdString() + " of " + control->objectName().toStdString() +
                        " is no key of a clickable control");
    auto *shortcut = new QShortcut(sequence, control);
    shortcut->setContext(Qt::WindowShortcut);
    const QMetaMethod clicked = control->metaObject()->method(signal);
    QObject::connect(shortcut, &QShortcut::activated, control,
                     [control, clicked] { clicked.invoke(control); });
}

} // namespace

namespace vcl {

class FormLoader {
public:
    explicit FormLoader(TForm &form) : form_(form) {}

    // The form's own properties, then each control's; a property or value not in
    // the table, or a handler the form lacks, is an error (an Exception).
    void load();

private:
    struct Property;
    static const Property properties[];

    void loadProperties(QWidget *target, bool ofForm);
    void loadBorderStyle(QWidget *form, const QVariant &value);
    void loadLeft(QWidget *form, const QVariant &value);
    void loadTop(QWidget *form, const QVariant &value);
    void loadPosition(QWidget *form, const QVariant &value);
    void loadOnClick(QWidget *control, const QVariant &value);
    void loadShortCut(QWidget *control, const QVariant &value);
    void loadTabStop(QWidget *control, const QVariant &value);
    void loadParentColor(QWidget *control, const QVariant &value);
    void loadAnchors(QWidget *control, const QVariant &value);
    void bindClick(QWidget *control, const QString &handler);

    TForm &form_;
    Anchors *anchors_ = nullptr;
};

struct FormLoader::Property {
    const char *name;
    bool ofForm; // the form's own, or its controls'
    void (FormLoader::*load)(QWidget *target, const QVariant &value);
};

// In the order they are read: the border before the placement that depends on
// the size it fixes, the position last, over Left and Top.
const FormLoader::Property FormLoader::properties[] = {
    {"BorderStyle", true, &FormLoader::loadBorderStyle},
    {"Left", true, &FormLoader::loadLeft},
    {"Top", true, &FormLoader::loadTop},
    {"Position", true, &FormLoader::loadPosition},
    {"OnClick", false, &FormLoader::loadOnClick},
    {"ShortCut", false, &FormLoader::loadShortCut},
    {"TabStop", false, &FormLoader::loadTabStop},
    {"ParentColor", false, &FormLoader::loadParentColor},
    {"Anchors", false, &FormLoader::loadAnchors},
};

void FormLoader::load()
{
    loadProperties(&form_, true);
    for (QWidget *control : form_.findChildren<QWidget *>())
        loadProperties(control, false);

    lendNamesToFocusProxies(&form_);
    Announcement::of(&form_); // there before its first words, for a page's live region

    // The caret starts in the first control of the tab order.
    for (QWidget *w = form_.nextInFocusChain(); w && w != &form_; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == &form_ && !readByTab(w)) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// Every dynamic property of the object must be in the table, for its kind of
// object; the toolkit's own ("_q_...") are not the description's.
void FormLoader::loadProperties(QWidget *target, bool ofForm)
{
    const QList<QByteArray> names = target->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name.startsWith("_q_"))
            continue;
        const auto known = std::find_if(std::begin(properties), std::end(properties),
                                        [&](const Property &p) { return name == p.name; });
        if (known == std::end(properties) || known->ofForm != ofForm)
            throw Exception("Property " + name.toStdString() + " of " + nameOf(target) + " not known to " +
                            form_.metaObject()->className());
    }
    // Only what the object has is read: each reading searches its class's own
    // properties first.
    for (const Property &p : properties) {
        if (p.ofForm == ofForm && names.contains(p.name))
            (this->*p.load)(target, target->property(p.name));
    }
}

// A dialog border: fixed size, a close button but no minimise or maximise.
void FormLoader::loadBorderStyle(QWidget *, const QVariant &value)
{
    if (value.toString() == QLatin1String("bsSizeable"))
        return;
    if (value.toString() != QLatin1String("bsDialog"))
        badValue("BorderStyle", &form_, value);
    form_.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    form_.setFixedSize(form_.size());
}

// uic keeps only a top-level form's size, not its position.
void FormLoader::loadLeft(QWidget *, const QVariant &value)
{
    form_.move(wholeNumber("Left", &form_, value), form_.y());
}

void FormLoader::loadTop(QWidget *, const QVariant &value)
{
    form_.move(form_.x(), wholeNumber("Top", &form_, value));
}

// Where designed (Left and Top), or centred on the screen.
void FormLoader::loadPosition(QWidget *, const QVariant &value)
{
    if (value.toString() == QLatin1String("poDesigned"))
        return;
    if (value.toString() != QLatin1String("poScreenCenter"))
        badValue("Position", &form_, value);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // The whole window, frame and all: move() places the frame's corner.
        // Windows knows the frame once the native window exists; X11 only once
        // the window manager has framed it, so there the frame counts 0.
        form_.create();
        const QMargins margins = form_.windowHandle() ? form_.windowHandle()->frameMargins() : QMargins();
        QRect frame(QPoint(), form_.size().grownBy(margins));
        frame.moveCenter(screen->availableGeometry().center());
        form_.move(frame.topLeft());
    }
}

void FormLoader::loadOnClick(QWidget *control, const QVariant &value)
{
    bindClick(control, value.toString());
}

void FormLoader::loadShortCut(QWidget *control, const QVariant &value)
{
    bindShortCut(control, value.toString());
}

// A control that is no tab stop can still take the focus by a click (and, for
// a screen reader's user, by Tab where it holds text to read).
void FormLoader::loadTabStop(QWidget *control, const QVariant &value)
{
    if (!truthValue("TabStop", control, value) && !readByTab(control))
        control->setFocusPolicy(control->focusPolicy() == Qt::NoFocus ? Qt::NoFocus : Qt::ClickFocus);
}

// Painted in its parent's colour instead of its own.
void FormLoader::loadParentColor(QWidget *control, const QVariant &value)
{
    if (!truthValue("ParentColor", control, value) || !control->parentWidget())
        return;
    QPalette pal = control->palette();
    pal.setColor(QPalette::Base, control->parentWidget()->palette().color(QPalette::Window));
    control->setPalette(pal);
}

// The edges of its parent a control keeps its distances to, e.g. "akRight|akBottom".
void FormLoader::loadAnchors(QWidget *control, const QVariant &value)
{
    static const char *const edges[] = {"akLeft", "akTop", "akRight", "akBottom"};
    bool has[4] = {};
    for (const QString &part : value.toString().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const auto edge = std::find_if(std::begin(edges), std::end(edges),
                                       [&](const char *e) { return part.trimmed() == QLatin1String(e); });
        if (edge == std::end(edges))
            badValue("Anchors", control, value);
        has[edge - std::begin(edges)] = true;
    }
    if (!anchors_)
        anchors_ = new Anchors(&form_);
    anchors_->add(control, has[0], has[1], has[2], has[3]);
}

void FormLoader::bindClick(QWidget *control, const QString &handler)
{
    const QByteArray signature = handler.toLatin1() + "()";
    const int method = form_.metaObject()->indexOfMethod(signature.constData());
    if (method < 0 || handler.isEmpty())
        throw Exception("Handler " + handler.toStdString() + " of " + control->objectName().toStdString() +
                        " not found in " + form_.metaObject()->className());
    const int signal = control->metaObject()->indexOfSignal("clicked()");
    if (signal < 0)
        throw Exception("Control " + control->objectName().toStdString() + " has no click event");
    BindHandler(control, control->metaObject()->method(signal), &form_, method);
}

} // namespace vcl

void TForm::Loaded()
{
    vcl::FormLoader(*this).load();
}
