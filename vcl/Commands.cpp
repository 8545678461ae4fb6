#include "vcl/Commands.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>
#include <utility>
#include <vector>

#include "vcl/Announcement.h"
#include "vcl/Display.h"
#include "vcl/ErrorBox.h"
#include "vcl/ProgressWindow.h"
#include "vcl/SysUtils.h"
#include "vcl/WindowTies.h"

namespace {

// How long a command runs before the progress window shows, and how often the
// window then gets the event loop (a repaint, the desktop's pings, Cancel).
int progressDelayMs = vcl::kDefaultProgressDelayMs;
constexpr int kPumpIntervalMs = 25;
// Before it shows, how often the window system's calls are answered.
constexpr int kEarlyPumpIntervalMs = 100;

} // namespace

namespace vcl {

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
        // Closed only now, as the desktop asked, once nothing blocks them.
        for (const QPointer<QWidget> &window : toClose_) {
            if (window)
                QTimer::singleShot(0, window, [window] {
                    if (window)
                        window->close();
                });
        }
    }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    static Command *current() { return running; }
    QWidget *window() const { return window_ ? window_->window() : nullptr; }
    bool working() const { return !waiting_; }
    ProgressWindow *progress() const { return progress_.get(); }

    // The desktop asked to close `window`: the work stops at its next turn.
    void closeAfter(QWidget *window) { toClose_.emplace_back(window); }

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
    void keepAlive(Int64 done, Int64 total, const WorkWords &words)
    {
        if (waiting_ || pumping_)
            return;
        const qint64 now = clock_.elapsed();
        if (!progress_) {
            if (now < progressDelayMs) {
                // The window system's own calls (a ping, an expose) are answered even
                // before the progress window shows; what the user does waits for it.
                if (now - lastPump_ >= kEarlyPumpIntervalMs) {
                    lastPump_ = now;
                    pumping_ = true;
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    // The user's input stays queued; the event loop is told so, or it
                    // would wait for the window system's next event to look again.
                    if (QWindowSystemInterface::windowSystemEventsQueued())
                        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
                            dispatcher->wakeUp();
                    pumping_ = false;
                    if (!toClose_.empty())
                        Abort();
                }
                return;
            }
            progress_ = std::make_unique<ProgressWindow>(window_, what_);
            setBusy(Busy::OverWindow);
            progress_->show();
        } else if (now - lastPump_ < kPumpIntervalMs) {
            return;
        }
        lastPump_ = now;
        progress_->report(done, total, words);
        pumping_ = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Where the display is drawn only once the program lets go (a web page),
        // this is its turn.
        display::Flush();
        pumping_ = false;
        if (progress_->cancelled() || !toClose_.empty())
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
            QApplication::setOverrideCursor(display::BusyCursor());
        else if (busy == Busy::OverWindow && window_)
            window_->window()->setCursor(display::BusyCursor());
        // The command keeps the event loop, and with it the toolkit's own flush,
        // away until it ends.
        if (busy != Busy::Not)
            display::Flush();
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
    std::vector<QPointer<QWidget>> toClose_;
};

} // namespace vcl

namespace {

// What a control that starts a command says it does: its caption.
QString captionOf(QObject *control)
{
    QString text;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(control))
        text = label->text();
    // A caption may end in a blank, as the designer left it.
    return text.remove(QLatin1Char('&')).trimmed();
}

// The toolkit drops the desktop's request to close a window that a modal one
// blocks (the main window under the progress window): seen on its way from the
// window system, it ends the command, and the window closes after it.
class CloseRequests final : public QWindowSystemEventHandler {
public:
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event) override
    {
        if (event->type == QWindowSystemInterfacePrivate::Close) {
            QWindow *window = static_cast<QWindowSystemInterfacePrivate::CloseEvent *>(event)->window;
            vcl::Command *command = vcl::Command::current();
            // Only what the toolkit would drop, or would act on in the middle of the
            // work (before the progress window shows): a box the command opened
            // closes as ever.
            if (window && command && command->working() &&
                (command->progress() ? QGuiApplicationPrivate::instance()->isWindowBlocked(window)
                                     : !QApplication::activeModalWidget())) {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->windowHandle() == window && vcl::CloseAfterCommand(widget)) {
                        event->eventAccepted = false;
                        return true;
                    }
                }
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }
};

// Watches for close requests while a command runs.
class CloseWatch {
public:
    CloseWatch() { QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&handler_); }
    ~CloseWatch() { QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(&handler_); }
    CloseWatch(const CloseWatch &) = delete;
    CloseWatch &operator=(const CloseWatch &) = delete;

private:
    CloseRequests handler_;
};

// Calls one published method of a form, and keeps every exception on our side:
// Qt's widget libraries are built without exception support.
class HandlerBinding : public QObject {
    Q_OBJECT
public:
    HandlerBinding(QObject *control, QWidget *form, int methodIndex)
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
        if (vcl::Command *running = vcl::Command::current(); running && running->working()) {
            QApplication::beep();
            return;
        }
        // What the window shows before, to say afterwards what the command changed.
        const vcl::ShownState before = vcl::ShownState::of(form_);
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
            report(error); // the error box says what went wrong
        } else if (form_) {
            const QString changes = vcl::ShownState::of(form_).changesSince(before);
            if (!changes.isEmpty())
                vcl::Announcement::of(form_)->say(changes);
        }
    }

private:
    // Even the report can fail (an error box needs memory too); it must not
    // escape into the toolkit either.
    static void report(std::exception_ptr error)
    {
        try {
            vcl::HandleException(error);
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

    QPointer<QWidget> form_;
    int methodIndex_;
};

} // namespace

namespace vcl {

void SetProgressDelay(int Milliseconds)
{
    progressDelayMs = Milliseconds;
}

void RunCommand(QWidget *window, const QString &what, const std::function<void()> &work)
{
    const CloseWatch watch;
    Command command(window, what);
    work();
}

void KeepCommandAlive(Int64 Done, Int64 Total, const WorkWords &Words)
{
    if (Command *command = Command::current())
        command->keepAlive(Done, Total, Words);
}

void BindHandler(QObject *control, const QMetaMethod &signal, QWidget *form, int methodIndex)
{
    auto *binding = new HandlerBinding(control, form, methodIndex);
    QObject::connect(control, signal, binding,
                     binding->metaObject()->method(binding->metaObject()->indexOfSlot("invoke()")));
}

QWidget *CommandWindow()
{
    return Command::current() ? Command::current()->window() : nullptr;
}

bool CloseAfterCommand(QWidget *window)
{
    Command *command = Command::current();
    if (!command || !command->working())
        return false;
    command->closeAfter(window);
    return true;
}

void CloseLostWindow(QWindow *window)
{
    const Command *command = Command::current();
    const bool underProgress = command && command->working() && command->progress();
    if (!underProgress && QGuiApplicationPrivate::instance()->isWindowBlocked(window)) {
        answerModalWindows();
        // Once the boxes' loops have ended, when nothing blocks the window.
        QTimer::singleShot(0, window, [window] { QWindowSystemInterface::handleCloseEvent(window); });
        return;
    }
    QWindowSystemInterface::handleCloseEvent(window);
}

CommandWait::CommandWait() : command_(Command::current())
{
    if (command_)
        command_->beginWait();
}

CommandWait::~CommandWait()
{
    if (command_)
        command_->endWait();
}

TCommandEvents *commandEvents()
{
    static TCommandEvents events;
    return &events;
}

} // namespace vcl

#include "Commands.moc"
