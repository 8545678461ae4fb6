#include "vcl/WindowTies.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// A window that `modal` blocks: any other of the program's, but for the modal
// window's own popups and boxes.
bool blockedBy(const QWindow *window, const QWidget *modal)
{
    for (const QWindow *w = window; w; w = w->transientParent())
        if (w == modal->windowHandle())
            return false;
    return true;
}

} // namespace

namespace vcl {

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

void handKeyboardBackAfter(QWidget *modal, int delayMs)
{
    QTimer::singleShot(delayMs, modal, [modal] {
        const QWindow *focus = QGuiApplication::focusWindow();
        if (modal->isVisible() && QApplication::activeModalWidget() == modal && focus &&
            blockedBy(focus, modal))
            modal->activateWindow();
    });
}

// On Wayland the toolkit asks the compositor to activate the window it has just
// activated too, and the compositor honours the last request. Checked once more a
// little later: a click on the blocked window just as the compositor activated
// the modal one leaves the toolkit seeing no change of the active window at all
// (both activations arrive in one batch), so nothing else would hand the keyboard
// back.
void handKeyboardBack(QWidget *modal)
{
    handKeyboardBackAfter(modal, 0);
    handKeyboardBackAfter(modal, kHandBackRecheckMs);
}

} // namespace vcl
