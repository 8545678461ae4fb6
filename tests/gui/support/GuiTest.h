#pragma once
// Shared helpers for the widget tests. The test main initialises the application
// object on the offscreen platform (unless QT_QPA_PLATFORM says otherwise).

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "vcl/Forms.h"

namespace guitest {

// Whether the window system lets the program activate its own windows. A Wayland
// compositor gives the keyboard to a window only on the user's doing, and the
// suite's headless one has no seat at all.
inline bool windowSystemActivates()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Makes `w` the active window and waits until it is; where the window system
// will not, the toolkit is told directly, as a compositor's focus would tell it.
inline bool activate(QWidget *w)
{
    if (!windowSystemActivates()) {
        if (!QTest::qWaitForWindowExposed(w))
            return false;
        QApplication::setActiveWindow(w);
        return QApplication::activeWindow() == w;
    }
    w->activateWindow();
    // Not qWaitForWindowActive alone: a transient window counts as active while
    // its opener still has the focus.
    return QTest::qWaitForWindowActive(w) &&
           QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
}

// What an error box showed, read while it was open.
struct SeenBox {
    bool seen = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Arms a watcher that waits for the next modal message box, records it and
// presses its OK button with the mouse. Call before the action that opens it.
inline std::shared_ptr<SeenBox> closeNextMessageBox()
{
    auto seen = std::make_shared<SeenBox>();
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [seen, timer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        seen->seen = true;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen->buttons << b->text().remove(QLatin1Char('&'));
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->reject();
    });
    timer->start();
    return seen;
}

// Arms a watcher that runs `whileOpen` on the next modal message box once it is
// shown, then closes the box if `whileOpen` left it open. Call before the action
// that opens it; the result says whether a box came.
inline std::shared_ptr<bool> inspectNextMessageBox(std::function<void(QMessageBox *)> whileOpen)
{
    auto seen = std::make_shared<bool>(false);
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [seen, timer, whileOpen = std::move(whileOpen)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        *seen = true;
        // Its focus settles once it is active; on a busy machine that takes a moment.
        EXPECT_TRUE(activate(box));
        whileOpen(box);
        if (box->isVisible())
            box->reject();
    });
    timer->start();
    return seen;
}

// Records and closes any message box that opens while it lives, for a test that
// expects none; unlike closeNextMessageBox it is gone with its scope.
class NoMessageBox {
public:
    NoMessageBox()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen_ << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    // What the boxes said; empty when none came.
    QString seen() const { return seen_.join(QLatin1Char('\n')); }

private:
    QTimer timer_;
    QStringList seen_;
};

// The progress window of the command that runs now, once it shows.
inline QWidget *progressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("progress") && w->isVisible())
            return w;
    return nullptr;
}

// Runs `whileShown` while the progress window is up, from the command's own
// pumping of the event loop, until it returns true.
inline std::shared_ptr<bool> onProgressWindow(std::function<bool(QWidget *)> whileShown)
{
    auto seen = std::make_shared<bool>(false);
    auto *timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [seen, timer, whileShown = std::move(whileShown)] {
        QWidget *progress = progressWindow();
        if (!progress || !whileShown(progress))
            return;
        timer->stop();
        timer->deleteLater();
        *seen = true;
    });
    timer->start();
    return seen;
}

} // namespace guitest
