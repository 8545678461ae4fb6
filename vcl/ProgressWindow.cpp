/*
 * Builds the dialog with no Qt parent, then lets the running command feed it through report() and
 * read cancelled_ back through cancelled(). Cancel, Esc and the close button do no more than set
 * that flag, and nothing here clears it, so one object serves one run. The work stops only when
 * the command looks at the flag.
 */
#include "vcl/ProgressWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "vcl/WindowTies.h"

namespace vcl {

ProgressWindow::ProgressWindow(QWidget *opener, const QString &what)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("progress"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    const QString openerTitle = opener ? opener->window()->windowTitle() : QString();
    setWindowTitle(openerTitle.isEmpty() ? QCoreApplication::applicationName() : openerTitle);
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
    // As the default button it also answers Enter, which reaches it through
    // QDialog::keyPressEvent.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    layout->addWidget(whatLabel);
    layout->addWidget(bar_);
    layout->addWidget(detail_);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    setMinimumWidth(320);
    tieTo(this, opener);
    if (opener) {
        // The dialog has not been laid out yet, so its size is taken from the hint, widened to the
        // minimum of 320.
        QRect frame(QPoint(), sizeHint().expandedTo(minimumSize()));
        frame.moveCenter(opener->window()->geometry().center());
        move(frame.topLeft());
    }
}

void ProgressWindow::report(Int64 done, Int64 total, const WorkWords &words)
{
    const QLocale locale;
    QString text;
    // The words are the work's; a catalogue may translate them under "Work".
    if (total > 0) {
        // Thousandths keep the bar within int however large the Int64 counts are. A total of 0
        // takes the other branch, so the division below is never by zero.
        if (bar_->maximum() != 1000)
            bar_->setRange(0, 1000);
        // 300 of 1200 gives 250; a done beyond the total stops at 1000.
        bar_->setValue(static_cast<int>(std::min<Int64>(done, total) * 1000 / total));
        text = QCoreApplication::translate("Work", words.known);
        // Words without the marker are shown as they stand.
        if (text.contains(QLatin1String("%2")))
            text = text.arg(locale.toString(done), locale.toString(total));
    } else {
        if (bar_->maximum() != 0)
            bar_->setRange(0, 0);
        text = QCoreApplication::translate("Work", words.unknown);
        if (text.contains(QLatin1String("%1")))
            text = text.arg(locale.toString(done));
    }
    if (detail_->text() != text)
        detail_->setText(text);
}

// The title bar's close button and Esc cancel; the window itself closes when the command ends.
void ProgressWindow::closeEvent(QCloseEvent *event)
{
    cancelled_ = true;
    // An ignored close leaves the window up, so close() cannot dismiss it; hiding or destroying it
    // does.
    event->ignore();
}

// Esc cancels the command rather than closing the dialog.
void ProgressWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        cancelled_ = true;
    else
        QDialog::keyPressEvent(event);
}

} // namespace vcl
