#include "vcl/Display.h"

#include <cstdio>
#include <cstdlib>

#include "vcl/ScreenScale.h"

namespace vcl::display {

// The desktop lends the program its fonts and activates its windows itself.
void SetUp() {}

// Windows does not tell a program that another one destroyed its window.
void SetWindowLostHandler(void (*)(QWindow *)) {}

void FitToScreen(QWidget *window)
{
    vcl::FitScaleToScreen(window);
}

// Windows shows a changed cursor as soon as it is set: nothing is queued.
void Flush() {}

// Windows animates its busy cursor itself.
QCursor BusyCursor()
{
    return QCursor(Qt::WaitCursor);
}

// A Windows desktop session always has a display.
bool Available()
{
    return true;
}

// Not reached on Windows (the toolkit always finds its desktop); kept for the seam.
void ExitWithoutDisplay()
{
    std::fputs("zerkol: no desktop to show the window on\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// Nothing of the platform's own to leave unsaid, and its teardown ends.
bool Unsaid(const QString &, bool)
{
    return false;
}

void BeforeTeardown(int) {}

} // namespace vcl::display
