#include "vcl/Forms.h"

#include "vcl/Accessible.h"
#include "vcl/Display.h"
#include "vcl/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

TApplication theApplication;

// The busy cursor, sent to the display at once: the command that follows keeps
// the event loop, and with it the toolkit's own flush, away until it ends.
class BusyCursor {
public:
    BusyCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        vcl::display::Flush();
    }
    ~BusyCursor()
    {
        QApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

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
        std::exception_ptr error;
        {
            BusyCursor busy;
            try {
                void *args[] = {nullptr};
                form_->qt_metacall(QMetaObject::InvokeMetaMethod, methodIndex_, args);
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error)
            report(error);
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

// The platform plugin reports a display it cannot open as a fatal message and then
// aborts with a long trace; say it in one line instead.
QtMessageHandler previousHandler = nullptr;
bool startingUp = true; // until the toolkit has its display

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && (message.contains(QLatin1String("platform plugin")) ||
                               message.contains(QLatin1String("connect to display"))))
        vcl::display::ExitWithoutDisplay();
    // The plugin's own complaints on the way to that fatal message say the same.
    if (startingUp && type != QtFatalMsg && context.category &&
        std::string_view(context.category).starts_with("qt.qpa."))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TApplication *Application = &theApplication;

namespace vcl {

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

void TForm::Loaded()
{
    // A dialog border: fixed size, a close button but no minimise or maximise.
    if (property("BorderStyle").toString() == QLatin1String("bsDialog")) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        setFixedSize(size());
    }

    // Placement: where designed, or centred on the screen.
    const QVariant position = property("Position");
    if (position.toString() == QLatin1String("poScreenCenter")) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    } else if (property("Left").isValid() && property("Top").isValid()) {
        move(property("Left").toInt(), property("Top").toInt());
    }

    const auto children = findChildren<QWidget *>();
    for (QWidget *control : children) {
        const QVariant handler = control->property("OnClick");
        if (handler.isValid())
            bindClick(control, handler.toString());
        const QVariant shortCut = control->property("ShortCut");
        if (shortCut.isValid())
            bindShortCut(control, shortCut.toString());

        // A control that is no tab stop can still take the focus by a click.
        if (control->property("TabStop").isValid() && !control->property("TabStop").toBool())
            control->setFocusPolicy(control->focusPolicy() == Qt::NoFocus ? Qt::NoFocus : Qt::ClickFocus);
        // Painted in its parent's colour instead of its own.
        if (control->property("ParentColor").toBool() && control->parentWidget()) {
            QPalette pal = control->palette();
            pal.setColor(QPalette::Base, control->parentWidget()->palette().color(QPalette::Window));
            control->setPalette(pal);
        }

        const QVariant anchors = control->property("Anchors");
        if (anchors.isValid() && control->parentWidget()) {
            const QStringList parts = anchors.toString().split(QLatin1Char('|'), Qt::SkipEmptyParts);
            auto has = [&](const char *name) { return parts.contains(QLatin1String(name)); };
            Anchored a{control,
                       has("akLeft"),
                       has("akTop"),
                       has("akRight"),
                       has("akBottom"),
                       control->geometry(),
                       control->parentWidget()->size()};
            anchored_.push_back(a);
            control->parentWidget()->installEventFilter(this);
        }
    }

    vcl::lendNamesToFocusProxies(this);

    // The caret starts in the first control of the tab order.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == this) {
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
    show();
    QEventLoop loop;
    modalLoop_ = &loop;
    if (modalResult_ == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    hide();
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

void TApplication::Shutdown()
{
    // Forms go before the toolkit does.
    for (const auto &form : forms_)
        delete form.data();
    forms_.clear();
    mainForm_ = nullptr;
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

    // Forms ask for the platform's font by name; let the closest installed sans
    // font with Cyrillic stand in for it (Liberation Sans keeps Arial's narrow
    // widths, so the captions fit the boxes they were designed for).
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")});
    app_ = std::make_unique<QApplication>(argc, argv);
    startingUp = false;
    QApplication::setApplicationName(QString::fromStdString(title_));
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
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
    mainForm_->show();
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
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

#include "Forms.moc"
