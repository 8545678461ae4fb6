#include "vcl/Display.h"
#include "vcl/AccessibleMirrorWeb.h"
#include "vcl/KeysWeb.h"
#include "vcl/TouchWeb.h"
#include "vcl/WindowFitWeb.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <emscripten/emscripten.h>

// True when the page can suspend the program for a turn of the browser's loop:
// the module was built for it, and nothing else is suspended already (a modal
// window's loop waiting for input holds the one suspension a page can have).
// clang-format off
EM_JS(bool, canYieldToBrowser, (), {
    return typeof Asyncify != "undefined" && Asyncify.state == Asyncify.State.Normal && !Asyncify.currData;
});

// A named moment of the start-up in the page's performance timeline, for the
// browser's own tools and the page's benchmark to read.
EM_JS(void, markStartup, (const char *what), {
    if (self.performance && performance.mark)
        performance.mark("zerkol:" + UTF8ToString(what));
});
// clang-format on

namespace vcl::display {

// The browser shows what the program drew, and the cursor it set, only once the
// program hands control back to it: give it one turn of its own loop now.
void Flush()
{
    if (canYieldToBrowser())
        emscripten_sleep(0);
}

// The page fits its windows to the browser's window itself, as that changes.
// Nothing but the page destroys its windows.
void SetWindowLostHandler(void (*)(QWindow *)) {}

void FitToScreen(QWidget *) {}

// The browser draws its own busy cursor.
QCursor BusyCursor()
{
    return QCursor(Qt::WaitCursor);
}

// A page always has its canvas to draw on.
bool Available()
{
    return true;
}

// Never reached: Available() holds on the web.
void ExitWithoutDisplay()
{
    std::_Exit(1);
}

} // namespace vcl::display

namespace {

// The browser lends the program none of its fonts: the fonts the forms are laid
// out for come inside the page's resources, and are known before the first
// window is laid out. Nor is there a desktop to name the font of the toolkit's
// own boxes: take what a Linux desktop gives by default (Qt brings DejaVu Sans
// for the web), so that an error box reads as it does there.
void setUpFonts()
{
    const QDir fonts(QStringLiteral(":/webfonts"));
    for (const QString &name : fonts.entryList(QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
}

// When a window closes, the web platform leaves no window active, and the keys
// go nowhere until the user clicks one. Hand the activation on as a desktop
// does: to the modal window still open, else to a window still shown.
void activateNext()
{
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return;
    QWidget *next = QApplication::activeModalWidget();
    if (!next) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() &&
                (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
                next = window;
        }
    }
    if (next)
        next->activateWindow();
}

// The first window about to show: the forms are made and laid out.
class FirstShowMark final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!marked_ && event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            marked_ = true;
            markStartup("forms");
        }
        return false;
    }

private:
    bool marked_ = false;
};

class ActivationKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow())
            QTimer::singleShot(0, qApp, activateNext);
        return false;
    }
};

} // namespace

namespace vcl::display {

void SetUp()
{
    markStartup("toolkit");
    setUpFonts();
    markStartup("fonts");
    qApp->installEventFilter(new FirstShowMark(qApp));
    qApp->installEventFilter(new ActivationKeeper(qApp));
    vcl::display::SetUpTouch();
    vcl::display::SetUpWindowFit();
    vcl::display::KeepKeys();
    vcl::display::SetUpAccessibleMirror();
}

// Nothing of the page's own to leave unsaid, and its teardown ends.
bool Unsaid(const QString &, bool)
{
    return false;
}

void BeforeTeardown(int) {}

} // namespace vcl::display
