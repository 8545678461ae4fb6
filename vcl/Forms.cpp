#include "vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>

#include "vcl/WindowTies.h"

namespace {

// The window a modal form is opened from: the one whose command opens it, else
// the active one (a compositor may have activated none), else the main form.
QWidget *openerOf(const QWidget *window)
{
    QWidget *opener = vcl::CommandWindow();
    if (!opener || opener == window)
        opener = QApplication::activeWindow();
    if (!opener || opener == window)
        opener = Application->MainForm();
    return opener != window ? opener : nullptr;
}

} // namespace

TForm::TForm(QWidget *Owner) : QWidget(Owner, Qt::Window) {}

TForm::~TForm() = default;

String TForm::Caption() const
{
    return windowTitle().toStdString();
}

void TForm::SetCaption(const String &Value)
{
    setWindowTitle(QString::fromStdString(Value));
}

TModalResult TForm::ShowModal()
{
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    vcl::tieTo(this, openerOf(this));
    {
        const vcl::CommandWait wait;
        show();
        // The same when the compositor activates the form as it shows and a click
        // takes the keyboard away at once.
        vcl::handKeyboardBackAfter(this, vcl::kHandBackRecheckMs);
        QEventLoop loop;
        modalLoop_ = &loop;
        if (modalResult_ == mrNone && isVisible())
            loop.exec(QEventLoop::DialogExec);
        modalLoop_ = nullptr;
        hide();
    }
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
        vcl::handKeyboardBack(modal);
}

void TForm::closeEvent(QCloseEvent *event)
{
    // Closed under a working command (the desktop's close reaches a form as its
    // window's own close on Wayland): the command stops first, the form closes
    // after it.
    if (vcl::CloseAfterCommand(this)) {
        event->ignore();
        return;
    }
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
