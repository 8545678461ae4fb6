#pragma once
// Commands: what a control's handler runs as. One at a time, on the one thread:
// the busy cursor while it works, the progress window once it runs long, Cancel,
// and every exception kept on our side of the toolkit.

#include <QMetaMethod>
#include <QObject>
#include <functional>

#include "vcl/System.h"

class QWidget;
class QWindow;

namespace vcl {

class Command;

// A command that runs longer than this shows the progress window.
constexpr int kDefaultProgressDelayMs = 500;
// Tests shorten the delay, to see the window with little work.
void SetProgressDelay(int Milliseconds);

// Runs `work` as a control's handler runs, as a command of `window`'s that does
// `what`: the busy cursor, the progress window past the delay, Cancel (which
// throws EAbort out of the work). An exception goes on to the caller. For code
// that starts a command other than by a control (the benchmarks).
void RunCommand(QWidget *window, const QString &what, const std::function<void()> &work);

// The work hook (SetWorkHook): past the delay, shows how far the command's work is,
// in the work's own words, and lets the event loop run; a Cancel meanwhile stops
// the work there.
void KeepCommandAlive(Int64 Done, Int64 Total, const WorkWords &Words);

// Makes `signal` of `control` run the method `methodIndex` of `form` (a published
// method taking nothing) as a command: one at a time, its errors to the error box.
void BindHandler(QObject *control, const QMetaMethod &signal, QWidget *form, int methodIndex);

// The window whose command runs now, if any.
QWidget *CommandWindow();

// The desktop asks to close `window` (its title bar's close button, Alt+F4, the
// window manager's close) while a command works: the command stops as Cancel
// stops it, and the window closes once the command has ended. False, and
// nothing done, when no command works now.
bool CloseAfterCommand(QWidget *window);

// Another program destroyed `window` (Display's window-lost handler). It closes as
// the desktop's close closes it, during a command too; a modal box over it outside
// a command, which nobody can answer now, is answered as Cancel or No first.
void CloseLostWindow(QWindow *window);

// Held around a modal window's loop inside a command: the user, not the program,
// is what the command waits for meanwhile, so the cursor is not busy and the time
// is not the command's.
class CommandWait {
public:
    CommandWait();
    ~CommandWait();
    CommandWait(const CommandWait &) = delete;
    CommandWait &operator=(const CommandWait &) = delete;

private:
    Command *command_;
};

// Sent when a command ends by an exception, before it is reported (or not, for
// EAbort): a control that the command left half-way puts itself back.
class TCommandEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void failed();
};
TCommandEvents *commandEvents();

} // namespace vcl
