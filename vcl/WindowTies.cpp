#include "vcl/WindowTies.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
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

// The button of `box` that answers Cancel or No, else the one it takes Esc for,
// else its only button.
QAbstractButton *refusal(QMessageBox *box)
{
    QAbstractButton *no = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if (role == QMessageBox::RejectRole)
            return button;
        if (role == QMessageBox::NoRole && !no)
            no = button;
    }
    if (!no)
        no = box->escapeButton();
    if (!no && box->buttons().size() == 1)
        no = box->buttons().front();
    return no;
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

void answerModalWindows()
{
    // Each answered window is hidden at once, though its loop ends only when
    // control goes back to it; one that will not go ends the answering.
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *no = refusal(box))
                no->click();
            else
                box->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal)
            return;
    }
}

} // namespace vcl
