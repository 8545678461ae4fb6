/*
 * Turns an exception into a modal message box: HandleException() rethrows the pointer it is given
 * to sort the error by type, ShowException() picks the text, and ErrorBoxText() finishes its
 * punctuation.
 */
#include "vcl/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <new>

#include "vcl/SysUtils.h"

namespace vcl {

void ShowException(const std::exception &E)
{
    const auto *platformError = dynamic_cast<const Exception *>(&E);
    String message = platformError ? platformError->Message() : String(E.what());
    if (dynamic_cast<const std::bad_alloc *>(&E))
        message = "Out of memory";
    // The application's title is the toolkit's application name.
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void HandleException(std::exception_ptr E)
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

String ErrorBoxText(const String &Message)
{
    // The cast makes the bytes of non-ASCII letters, 128 and up, sort after "." (46) even where
    // char is signed. "Disk full" gains a point; "Failed!" does not, as "!" is 33.
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        return Message + ".";
    return Message;
}

} // namespace vcl
