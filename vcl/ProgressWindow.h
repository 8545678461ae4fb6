#pragma once
// The small window a long command shows: what it does, how far it is, and Cancel.

#include <QDialog>

#include "vcl/System.h"

class QLabel;
class QProgressBar;

namespace vcl {

// It is modal, so the program takes no other input meanwhile; Cancel, Esc and the
// title bar's close button ask the command to stop, and the command closes it.
// A dialog, as screen readers are told; titled as the window it works for.
class ProgressWindow final : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(QWidget *opener, const QString &what);

    bool cancelled() const { return cancelled_; }

    // How far the work is, said in its own words: a total of -1 is not known, and
    // the bar then only shows that the work goes on.
    void report(Int64 done, Int64 total, const WorkWords &words);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *detail_;
    QProgressBar *bar_;
    bool cancelled_ = false;
};

} // namespace vcl
