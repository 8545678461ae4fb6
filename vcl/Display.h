#pragma once
// What the layer asks of the windowing system, behind one seam: each platform has
// its own implementation file (DisplayLinux.cpp, …), chosen by the build.

#include <QCursor>
#include <QString>

class QWidget;
class QWindow;

namespace vcl::display {

// Readies the platform for the forms, once the toolkit's application exists and
// before the first form is made (a web page's fonts and window activation).
void SetUp();

// Sends what is queued for the display (a changed cursor) at once, for a command
// that keeps the event loop away until it ends. Where the display is drawn only
// when the program lets go of it (a web page), this is its turn to draw.
void Flush();

// Before the main window is first shown: a scale at which it would not fit its
// screen is brought down to the largest at which it does.
void FitToScreen(QWidget *window);

// What is done when another program destroys one of the program's shown windows
// (where the window system tells); until one is set, the window is closed as the
// desktop closes it.
void SetWindowLostHandler(void (*handler)(QWindow *window));

// The cursor a busy program shows: the desktop's own.
QCursor BusyCursor();

// False when there is plainly no display to show windows on (no desktop session).
bool Available();

// Says in one line that there is no display and how to get one, and ends the
// process with exit status 1.
[[noreturn]] void ExitWithoutDisplay();

// Whether a message of the toolkit's platform plugin is better left unsaid: one
// of its complaints on the way to its fatal message about a display it cannot
// open (while `startingUp`), or one it says again.
bool Unsaid(const QString &message, bool startingUp);

// The program is done, and its windows and then the toolkit are about to be torn
// down: where that can hang or fail for good, the process ends here with
// `exitCode`.
void BeforeTeardown(int exitCode);

} // namespace vcl::display
