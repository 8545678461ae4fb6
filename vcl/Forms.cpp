#include "vcl/Forms.h"

#include "vcl/Accessible.h"
#include "vcl/Display.h"
#include "vcl/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <qpa/qplatformfontdatabase.h>
#include <string_view>
#include <utility>

namespace {

TApplication theApplication;

// How long a command runs before the progress window shows, and how often the
// window then gets the event loop (a repaint, the desktop's pings, Cancel).
int progressDelayMs = vcl::kDefaultProgressDelayMs;
constexpr int kPumpIntervalMs = 25;
// When a modal window that asked for the keyboard back checks that it has it.
constexpr int kHandBackRecheckMs = 250;

// The program's icon is one file of many sizes, and QIcon decodes every one of them
// when it is made. This one decodes them when somebody first asks for a picture (the
// window system, a dialog's title bar), not before the first frame.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // An engine's sizes are device pixels; QIcon's own calls would scale them again
    // by the screen's factor.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (qApp->devicePixelRatio() <= 1.0)
            return icon().actualSize(size, mode, state);
        return icon().pixmap(size, 1.0, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(path_); }

private:
    const QIcon &icon()
    {
        if (!loaded_) {
            icon_ = QIcon(path_);
            loaded_ = true;
        }
        return icon_;
    }

    QString path_;
    QIcon icon_;
    bool loaded_ = false;
};

// Opened from `opener`: the window stays above it and is placed by it (X11's
// transient-for hint, the toplevel's parent on Wayland), and a modal one keeps the
// desktop from raising the opener over it.
void tieTo(QWidget *window, QWidget *opener)
{
    if (!opener)
        return;
    opener = opener->window();
    if (opener == window || !opener->isVisible())
        return;
    window->winId();
    if (window->windowHandle() && opener->windowHandle())
        window->windowHandle()->setTransientParent(opener->windowHandle());
}

// A window that `modal` blocks: any other of the program's, but for the modal
// window's own popups and boxes.
bool blockedBy(const QWindow *window, const QWidget *modal)
{
    for (const QWindow *w = window; w; w = w->transientParent())
        if (w == modal->windowHandle())
            return false;
    return true;
}

// Gives the keyboard back to the modal window `modal` after `delayMs`, should a
// window it blocks have it then.
void handKeyboardBackAfter(QWidget *modal, int delayMs)
{
    QTimer::singleShot(delayMs, modal, [modal] {
        const QWindow *focus = QGuiApplication::focusWindow();
        if (modal->isVisible() && QApplication::activeModalWidget() == modal && focus &&
            blockedBy(focus, modal))
            modal->activateWindow();
    });
}

// Gives the keyboard back to the modal window `modal`, once the toolkit has done
// with what took it away: on Wayland the toolkit asks the compositor to activate
// the window it has just activated too, and the compositor honours the last
// request. Checked once more a little later: a click on the blocked window just
// as the compositor activated the modal one leaves the toolkit seeing no change
// of the active window at all (both activations arrive in one batch), so nothing
// else would hand the keyboard back.
void handKeyboardBack(QWidget *modal)
{
    handKeyboardBackAfter(modal, 0);
    handKeyboardBackAfter(modal, kHandBackRecheckMs);
}

// The small window a long command shows: what it does, how far it is, and Cancel.
// It is modal, so the program takes no other input meanwhile.
class ProgressWindow final : public QWidget {
public:
    ProgressWindow(QWidget *opener, const QString &what)
        : QWidget(nullptr,
                  Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    {
        setObjectName(QStringLiteral("progress"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QString::fromStdString(Application->Title()));
        setWindowModality(Qt::ApplicationModal);
        if (opener)
            setFont(opener->font());
        auto *layout = new QVBoxLayout(this);
        auto *whatLabel = new QLabel(what, this);
        whatLabel->setObjectName(QStringLiteral("what"));
        detail_ = new QLabel(this);
        detail_->setObjectName(QStringLiteral("detail"));
        bar_ = new QProgressBar(this);
        bar_->setObjectName(QStringLiteral("bar"));
        bar_->setRange(0, 0); // how far is not known until the work says so
        bar_->setAccessibleName(what);
        auto *cancel = new QPushButton(tr("Cancel"), this);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
        layout->addWidget(whatLabel);
        layout->addWidget(bar_);
        layout->addWidget(detail_);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        setMinimumWidth(320);
        tieTo(this, opener);
        if (opener) {
            QRect frame(QPoint(), sizeHint().expandedTo(minimumSize()));
            frame.moveCenter(opener->window()->geometry().center());
            move(frame.topLeft());
        }
    }

    bool cancelled() const { return cancelled_; }

    // Reading the stream knows its size; writing it only how much is written.
    void report(Int64 done, Int64 total)
    {
        const QLocale locale;
        QString text;
        if (total > 0) {
            if (bar_->maximum() != 1000)
                bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(std::min<Int64>(done, total) * 1000 / total));
            text = tr("%1 of %2 bytes read").arg(locale.toString(done), locale.toString(total));
        } else {
            if (bar_->maximum() != 0)
                bar_->setRange(0, 0);
            text = tr("%1 bytes written").arg(locale.toString(done));
        }
        if (detail_->text() != text)
            detail_->setText(text);
    }

protected:
    // The title bar's close button and Esc cancel; the window itself closes when the command ends.
    void closeEvent(QCloseEvent *event) override
    {
        cancelled_ = true;
        event->ignore();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            cancelled_ = true;
        else
            QWidget::keyPressEvent(event);
    }

private:
    QLabel *detail_;
    QProgressBar *bar_;
    bool cancelled_ = false;
};

// The command that runs now: one handler at a time, on the one thread. The busy
// cursor shows while it works; once the progress window is up the cursor is busy
// only over the command's own window, so that Cancel is pointed at with an arrow.
// While the command waits in a modal window's loop for the user (the About box)
// the cursor is not busy at all, and that time is not the command's.
class Command {
public:
    Command(QWidget *window, QString what) : window_(window), what_(std::move(what)), previous_(running)
    {
        running = this;
        setBusy(Busy::Everywhere);
        clock_.start();
    }
    ~Command()
    {
        progress_.reset();
        setBusy(Busy::Not);
        running = previous_;
    }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    static Command *current() { return running; }
    QWidget *window() const { return window_ ? window_->window() : nullptr; }
    bool working() const { return !waiting_; }

    // Around a modal window's loop inside the command.
    void beginWait()
    {
        waiting_ = true;
        setBusy(Busy::Not);
    }
    void endWait()
    {
        waiting_ = false;
        setBusy(progress_ ? Busy::OverWindow : Busy::Everywhere);
        clock_.restart();
        lastPump_ = 0;
    }

    // From the work hook: past the delay, show how far the work is and let the
    // event loop run; a Cancel meanwhile stops the work here.
    void keepAlive(Int64 done, Int64 total)
    {
        if (waiting_ || pumping_)
            return;
        const qint64 now = clock_.elapsed();
        if (!progress_) {
            if (now < progressDelayMs)
                return;
            progress_ = std::make_unique<ProgressWindow>(window_, what_);
            setBusy(Busy::OverWindow);
            progress_->show();
        } else if (now - lastPump_ < kPumpIntervalMs) {
            return;
        }
        lastPump_ = now;
        progress_->report(done, total);
        pumping_ = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Where the display is drawn only once the program lets go (a web page),
        // this is its turn.
        vcl::display::Flush();
        pumping_ = false;
        if (progress_->cancelled())
            Abort();
    }

private:
    enum class Busy { Not, Everywhere, OverWindow };

    void setBusy(Busy busy)
    {
        if (busy == busy_)
            return;
        if (busy_ == Busy::Everywhere)
            QApplication::restoreOverrideCursor();
        else if (busy_ == Busy::OverWindow && window_)
            window_->window()->unsetCursor();
        busy_ = busy;
        if (busy == Busy::Everywhere)
            QApplication::setOverrideCursor(vcl::display::BusyCursor());
        else if (busy == Busy::OverWindow && window_)
            window_->window()->setCursor(vcl::display::BusyCursor());
        // The command keeps the event loop, and with it the toolkit's own flush,
        // away until it ends.
        if (busy != Busy::Not)
            vcl::display::Flush();
    }

    static inline Command *running = nullptr;

    QPointer<QWidget> window_;
    QString what_;
    Command *previous_;
    QElapsedTimer clock_;
    qint64 lastPump_ = 0;
    bool waiting_ = false;
    bool pumping_ = false;
    Busy busy_ = Busy::Not;
    std::unique_ptr<ProgressWindow> progress_;
};

// The window a modal form is opened from: the one whose command opens it, else
// the active one (a compositor may have activated none), else the main form.
QWidget *openerOf(const QWidget *window)
{
    QWidget *opener = Command::current() ? Command::current()->window() : nullptr;
    if (!opener || opener == window)
        opener = QApplication::activeWindow();
    if (!opener || opener == window)
        opener = Application->MainForm();
    return opener != window ? opener : nullptr;
}

void keepCommandAlive(Int64 done, Int64 total)
{
    if (Command *command = Command::current())
        command->keepAlive(done, total);
}

// What a control that starts a command says it does: its caption.
QString captionOf(QObject *control)
{
    QString text;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(control))
        text = label->text();
    return text.remove(QLatin1Char('&'));
}

// Calls one published method of a form, and keeps every exception on our side:
// Qt's widget libraries are built without exception support.
class HandlerBinding : public QObject {
    Q_OBJECT
public:
    HandlerBinding(QObject *control, TForm *form, int methodIndex)
        : QObject(control), form_(form), methodIndex_(methodIndex)
    {
    }

public Q_SLOTS:
    void invoke()
    {
        if (!form_)
            return;
        // One command at a time: while one works, a second one (a screen reader's
        // press, which no modal window holds back) is refused.
        if (Command *running = Command::current(); running && running->working()) {
            QApplication::beep();
            return;
        }
        std::exception_ptr error;
        try {
            vcl::RunCommand(form_, captionOf(parent()), [this] {
                void *args[] = {nullptr};
                form_->qt_metacall(QMetaObject::InvokeMetaMethod, methodIndex_, args);
            });
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            Q_EMIT vcl::commandEvents()->failed();
            report(error);
        }
    }

private:
    // Even the report can fail (an error box needs memory too); it must not
    // escape into the toolkit either.
    static void report(std::exception_ptr error)
    {
        try {
            Application->HandleException(error);
        } catch (...) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "zerkol: %s\n", e.what());
            } catch (...) {
                std::fputs("zerkol: unknown error\n", stderr);
            }
        }
    }

    QPointer<TForm> form_;
    int methodIndex_;
};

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

// The font the forms ask for, and what stands in for it where it is not installed:
// the closest sans font with Cyrillic (Liberation Sans keeps Arial's narrow widths,
// so the captions fit the boxes they were designed for).
const QString kFormsFont = QStringLiteral("MS Sans Serif");
const QStringList kFormsFontSubstitutes = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                           QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")};

// A family missing from the system is looked up anew for every size and script the
// forms use (fontconfig's search of all fonts each time) before its substitutes are
// tried, and a font with substitutes has fontconfig list its fallbacks for every
// script as soon as it is first used, not when a character is missing from it.
// Known as another name of the first substitute installed, the forms' font is found
// at once and needs the substitutes no more; where none is installed they stay.
void nameFormsFont()
{
    const QStringList installed = QFontDatabase::families();
    const auto familyOf = [](QString name) { return name.left(name.indexOf(QLatin1String(" ["))); };
    const auto isInstalled = [&](const QString &family) {
        return std::any_of(installed.begin(), installed.end(), [&](const QString &name) {
            return familyOf(name).compare(family, Qt::CaseInsensitive) == 0;
        });
    };
    if (isInstalled(kFormsFont))
        return;
    for (const QString &substitute : kFormsFontSubstitutes) {
        if (isInstalled(substitute)) {
            QPlatformFontDatabase::registerAliasToFontFamily(substitute, kFormsFont);
            QFont::removeSubstitutions(kFormsFont);
            return;
        }
    }
}

// The platform plugin reports a display it cannot open as a fatal message and then
// aborts with a long trace; say it in one line instead.
QtMessageHandler previousHandler = nullptr;
bool startingUp = true; // until the toolkit has its display

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && (message.contains(QLatin1String("platform plugin")) ||
                               message.contains(QLatin1String("connect to display"))))
        vcl::display::ExitWithoutDisplay();
    // The plugin's own complaints on the way to that fatal message say the same
    // (the Wayland plugin's unreachable compositor comes without a category).
    if (startingUp && type != QtFatalMsg &&
        ((context.category && std::string_view(context.category).starts_with("qt.qpa.")) ||
         message.startsWith(QLatin1String("Failed to create wl_display"))))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TApplication *Application = &theApplication;

namespace vcl {

void SetProgressDelay(int Milliseconds)
{
    progressDelayMs = Milliseconds;
}

void RunCommand(QWidget *window, const QString &what, const std::function<void()> &work)
{
    Command command(window, what);
    work();
}

TCommandEvents *commandEvents()
{
    static TCommandEvents events;
    return &events;
}

String TitleFromExeName(const String &Path)
{
    QString name = QFileInfo(QString::fromStdString(Path)).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name.toStdString();
}

String ErrorBoxText(const String &Message)
{
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        return Message + ".";
    return Message;
}

} // namespace vcl

// --- TForm ---

TForm::TForm(QWidget *Owner) : QWidget(Owner, Qt::Window)
{
    vcl::installAccessibility();
}

TForm::~TForm() = default;

String TForm::Caption() const
{
    return windowTitle().toStdString();
}

void TForm::SetCaption(const String &Value)
{
    setWindowTitle(QString::fromStdString(Value));
}

// --- The form description's dynamic properties (the table in Forms.h) ---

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

} // namespace

struct TForm::DynamicProperty {
    const char *name;
    bool ofForm; // the form's own, or its controls'
    void (TForm::*load)(QWidget *target, const QVariant &value);
};

// In the order they are read: the border before the placement that depends on
// the size it fixes, the position last, over Left and Top.
const TForm::DynamicProperty TForm::dynamicProperties[] = {
    {"BorderStyle", true, &TForm::loadBorderStyle},
    {"Left", true, &TForm::loadLeft},
    {"Top", true, &TForm::loadTop},
    {"Position", true, &TForm::loadPosition},
    {"OnClick", false, &TForm::loadOnClick},
    {"ShortCut", false, &TForm::loadShortCut},
    {"TabStop", false, &TForm::loadTabStop},
    {"ParentColor", false, &TForm::loadParentColor},
    {"Anchors", false, &TForm::loadAnchors},
};

// Every dynamic property of the object must be in the table, for its kind of
// object; the toolkit's own ("_q_...") are not the description's.
void TForm::loadDynamicProperties(QWidget *target, bool ofForm)
{
    const QList<QByteArray> names = target->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name.startsWith("_q_"))
            continue;
        const auto known = std::find_if(std::begin(dynamicProperties), std::end(dynamicProperties),
                                        [&](const DynamicProperty &p) { return name == p.name; });
        if (known == std::end(dynamicProperties) || known->ofForm != ofForm)
            throw Exception("Property " + name.toStdString() + " of " + nameOf(target) + " not known to " +
                            metaObject()->className());
    }
    // Only what the object has is read: each reading searches its class's own
    // properties first.
    for (const DynamicProperty &p : dynamicProperties) {
        if (p.ofForm == ofForm && names.contains(p.name))
            (this->*p.load)(target, target->property(p.name));
    }
}

// A dialog border: fixed size, a close button but no minimise or maximise.
void TForm::loadBorderStyle(QWidget *, const QVariant &value)
{
    if (value.toString() == QLatin1String("bsSizeable"))
        return;
    if (value.toString() != QLatin1String("bsDialog"))
        badValue("BorderStyle", this, value);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
}

// uic keeps only a top-level form's size, not its position.
void TForm::loadLeft(QWidget *, const QVariant &value)
{
    move(wholeNumber("Left", this, value), y());
}

void TForm::loadTop(QWidget *, const QVariant &value)
{
    move(x(), wholeNumber("Top", this, value));
}

// Where designed (Left and Top), or centred on the screen.
void TForm::loadPosition(QWidget *, const QVariant &value)
{
    if (value.toString() == QLatin1String("poDesigned"))
        return;
    if (value.toString() != QLatin1String("poScreenCenter"))
        badValue("Position", this, value);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // The whole window, frame and all: move() places the frame's corner.
        // Windows knows the frame once the native window exists; X11 only once
        // the window manager has framed it, so there the frame counts 0.
        create();
        const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        QRect frame(QPoint(), size().grownBy(margins));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm::loadOnClick(QWidget *control, const QVariant &value)
{
    bindClick(control, value.toString());
}

void TForm::loadShortCut(QWidget *control, const QVariant &value)
{
    bindShortCut(control, value.toString());
}

// A control that is no tab stop can still take the focus by a click (and, for
// a screen reader's user, by Tab where it holds text to read).
void TForm::loadTabStop(QWidget *control, const QVariant &value)
{
    if (!truthValue("TabStop", control, value) && !vcl::readByTab(control))
        control->setFocusPolicy(control->focusPolicy() == Qt::NoFocus ? Qt::NoFocus : Qt::ClickFocus);
}

// Painted in its parent's colour instead of its own.
void TForm::loadParentColor(QWidget *control, const QVariant &value)
{
    if (!truthValue("ParentColor", control, value) || !control->parentWidget())
        return;
    QPalette pal = control->palette();
    pal.setColor(QPalette::Base, control->parentWidget()->palette().color(QPalette::Window));
    control->setPalette(pal);
}

// The edges of its parent a control keeps its distances to, e.g. "akRight|akBottom".
void TForm::loadAnchors(QWidget *control, const QVariant &value)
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
    QWidget *parent = control->parentWidget();
    if (!parent)
        return;
    anchored_.push_back({control, has[0], has[1], has[2], has[3], control->geometry(), parent->size()});
    parent->installEventFilter(this);
}

void TForm::Loaded()
{
    loadDynamicProperties(this, true);
    for (QWidget *control : findChildren<QWidget *>())
        loadDynamicProperties(control, false);

    vcl::lendNamesToFocusProxies(this);

    // The caret starts in the first control of the tab order.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == this && !vcl::readByTab(w)) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void TForm::bindClick(QWidget *control, const QString &handler)
{
    const QByteArray signature = handler.toLatin1() + "()";
    const int method = metaObject()->indexOfMethod(signature.constData());
    if (method < 0 || handler.isEmpty())
        throw Exception("Handler " + handler.toStdString() + " of " + control->objectName().toStdString() +
                        " not found in " + metaObject()->className());
    const int signal = control->metaObject()->indexOfSignal("clicked()");
    if (signal < 0)
        throw Exception("Control " + control->objectName().toStdString() + " has no click event");
    auto *binding = new HandlerBinding(control, this, method);
    QObject::connect(control, control->metaObject()->method(signal), binding,
                     binding->metaObject()->method(binding->metaObject()->indexOfSlot("invoke()")));
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        placeAnchored(static_cast<QWidget *>(watched));
    return QWidget::eventFilter(watched, event);
}

// Each anchored control keeps its distance to the edges it is anchored to; along
// an axis with neither edge it keeps its centre in proportion.
void TForm::placeAnchored(QWidget *parent)
{
    const QSize now = parent->size();
    for (const Anchored &a : anchored_) {
        if (!a.control || a.control->parentWidget() != parent)
            continue;
        auto axis = [](bool nearEdge, bool farEdge, int pos, int length, int designedParent, int parentNow) {
            const int farGap = designedParent - (pos + length);
            if (nearEdge && farEdge)
                return std::pair{pos, std::max(0, parentNow - pos - farGap)};
            if (farEdge)
                return std::pair{parentNow - farGap - length, length};
            if (nearEdge)
                return std::pair{pos, length};
            const int centre = designedParent > 0 ? (pos + length / 2) * parentNow / designedParent : pos;
            return std::pair{centre - length / 2, length};
        };
        const auto [x, w] =
            axis(a.left, a.right, a.designed.x(), a.designed.width(), a.parentSize.width(), now.width());
        const auto [y, h] =
            axis(a.top, a.bottom, a.designed.y(), a.designed.height(), a.parentSize.height(), now.height());
        a.control->setGeometry(x, y, w, h);
    }
}

TModalResult TForm::ShowModal()
{
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    tieTo(this, openerOf(this));
    // The user, not the program, is what the command waits for now.
    Command *command = Command::current();
    if (command)
        command->beginWait();
    show();
    // The same when the compositor activates the form as it shows and a click
    // takes the keyboard away at once.
    handKeyboardBackAfter(this, kHandBackRecheckMs);
    QEventLoop loop;
    modalLoop_ = &loop;
    if (modalResult_ == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    hide();
    if (command)
        command->endWait();
    return modalResult_ == mrNone ? mrCancel : modalResult_;
}

void TForm::SetModalResult(TModalResult Value)
{
    modalResult_ = Value;
    if (Value != mrNone && modalLoop_) {
        hide();
        modalLoop_->quit();
    }
}

// A form a modal window blocks takes no keys: should the desktop activate it
// anyway (a click on it, where no window manager keeps the modal window on top),
// the keyboard goes back to the modal window, which the user has to answer first.
void TForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != this && modal->isVisible() && !isAncestorOf(modal))
        handKeyboardBack(modal);
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (modalLoop_ && modalResult_ == mrNone)
        SetModalResult(mrCancel);
    QWidget::closeEvent(event);
}

// Enter presses the form's default button (a push button marked default), unless
// the focused control wants the key itself.
void TForm::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

// --- TApplication ---

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    // By now the toolkit's own globals may be gone: tearing it down here would
    // crash, so what was not shut down is left to the end of the process.
    (void)app_.release();
}

void TApplication::Shutdown(int exitCode)
{
    // Forms go before the toolkit does.
    for (const auto &form : forms_)
        delete form.data();
    forms_.clear();
    mainForm_ = nullptr;
    // The Wayland client's two event threads can wait on each other for good when
    // the toolkit is torn down (one in four exits on a busy machine): the windows
    // are gone, so the process ends, leaving the compositor to drop the rest.
    if (app_ && QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    app_.reset();
}

void TApplication::Initialize()
{
    if (app_)
        return;
    if (!vcl::display::Available())
        vcl::display::ExitWithoutDisplay();
    previousHandler = qInstallMessageHandler(messageHandler);

    // The program takes no command line; the toolkit gets only the program's name.
    static String path = [] {
        String exe = vcl::os::ExecutablePath();
        return exe.empty() ? String("zerkol") : exe;
    }();
    static int argc = 1;
    static char *argv[] = {path.data(), nullptr};
    title_ = vcl::TitleFromExeName(path);

    // Forms ask for the platform's font by name.
    QFont::insertSubstitutions(kFormsFont, kFormsFontSubstitutes);
    app_ = std::make_unique<QApplication>(argc, argv);
    startingUp = false;
    nameFormsFont();
    vcl::SetWorkHook(keepCommandAlive);
    QApplication::setApplicationName(QString::fromStdString(title_));
#ifdef ZERKOL_DESKTOP_FILE_NAME
    // Wayland shells pair a window with its menu entry and icon by this name (the
    // window's app id); on X11 the entry's StartupWMClass does it.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZERKOL_DESKTOP_FILE_NAME));
#endif
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        QApplication::setWindowIcon(QIcon(new DeferredIconEngine(QStringLiteral(":/MAINICON"))));
}

void TApplication::adopt(TForm *form)
{
    forms_.emplace_back(form);
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    // At its designed size and place: show() would fill the screen where the
    // platform asks that of main windows (a web page's canvas).
    mainForm_->setVisible(true);
    QApplication::exec();
    Shutdown();
}

void TApplication::ShowException(const std::exception &E)
{
    const auto *platformError = dynamic_cast<const Exception *>(&E);
    String message = platformError ? platformError->Message() : String(E.what());
    if (dynamic_cast<const std::bad_alloc *>(&E))
        message = "Out of memory";
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                    QString::fromStdString(vcl::ErrorBoxText(message)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void TApplication::HandleException(std::exception_ptr E)
{
    try {
        std::rethrow_exception(E);
    } catch (const EAbort &) {
        // Silent by design: the command ends, nothing is said.
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

#include "Forms.moc"
