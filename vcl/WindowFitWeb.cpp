#include "vcl/WindowFitWeb.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <emscripten/emscripten.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <vector>

#include "vcl/WindowFit.h"

// The page's canvas is the toolkit's one screen, in page pixels. A phone's
// viewport is narrower than the main window, so the windows are drawn smaller
// (the toolkit's scale for that screen) until they fit, but never below one
// device pixel a pixel; where even that leaves a window larger than the
// viewport, the canvas takes its size and the page scrolls to the rest. Each
// window stands where it was designed, or moved in just far enough. The toolkit
// is told of neither a new device pixel ratio (browser zoom, another monitor)
// nor a viewport turned, so the page's script says so and everything is fitted,
// sized and painted anew.

// clang-format off
EM_JS(void, watchScreen, (), {
    const changed = () => Module["_zerkol_screen_changed"]();
    addEventListener("resize", changed);
    addEventListener("orientationchange", changed);
    if (window.visualViewport)
        visualViewport.addEventListener("resize", changed);
    // The ratio changes with no resize at all when the window moves to another
    // monitor or the page is zoomed without reflowing: a query for the ratio of
    // now says when it stops being true.
    const watchRatio = () => {
        matchMedia("(resolution: " + devicePixelRatio + "dppx)")
            .addEventListener("change", () => { changed(); watchRatio(); }, { once: true });
    };
    watchRatio();
    // Where the engine has it, the canvas's size in device pixels says the same
    // from the canvas itself (some changes of ratio reach no media query).
    if (window.ResizeObserver) {
        try {
            new ResizeObserver(changed).observe((Module["qtContainerElements"] || [])[0] || document.querySelector("canvas"),
                                                { box: "device-pixel-content-box" });
        } catch (e) {
        }
    }
});

// The platform sizes the canvas's pixels from its page size and the ratio of now.
EM_JS(void, resizeCanvases, (), {
    if (Module["qtResizeAllScreens"])
        Module["qtResizeAllScreens"](null);
});
// The room the page gives the canvas: its container's inside, in page pixels.
EM_JS(int, roomWidth, (), {
    const canvas = (Module["qtContainerElements"] || [])[0];
    return canvas && canvas.parentElement ? canvas.parentElement.clientWidth : innerWidth;
});
EM_JS(int, roomHeight, (), {
    const canvas = (Module["qtContainerElements"] || [])[0];
    return canvas && canvas.parentElement ? canvas.parentElement.clientHeight : innerHeight;
});

// Where even the finest scale leaves a window larger than the room, the canvas
// takes the window's size and its container scrolls (0 × 0: the room's size).
EM_JS(void, reachTo, (int width, int height), {
    const canvas = (Module["qtContainerElements"] || [])[0];
    if (!canvas || !canvas.parentElement)
        return;
    canvas.style.minWidth = width ? width + "px" : "";
    canvas.style.minHeight = height ? height + "px" : "";
    canvas.parentElement.style.overflow = width || height ? "auto" : "";
});
// clang-format on

namespace {

const char *const kDesignedPlace = "_zerkol_designed_place";
qreal appliedScale = 1;
qreal appliedRatio = 1;
int reachedWidth = 0;
int reachedHeight = 0;
bool refitQueued = false;

bool fitted(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

QMargins frameMargins(QWidget *w)
{
    const QWindow *window = w->windowHandle();
    return window && window->handle() ? window->handle()->frameMargins() : QMargins();
}

// The window's pixels are all new: every control paints again, not only what
// the toolkit thinks has changed.
void repaintAll(QWidget *w)
{
    w->update();
    for (QWidget *child : w->findChildren<QWidget *>())
        child->update();
}

void queueRefit();

// A dialog not placed by the program is placed by the toolkit as it shows (over
// its parent); only then is that its designed place.
bool placedOnShow(const QWidget *w)
{
    return qobject_cast<const QDialog *>(w) && !w->testAttribute(Qt::WA_Moved);
}

// Fits every shown window, and `showing`, which is about to show.
void refit(QWidget *showing)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->handle())
        return;
    QRect view = screen->handle()->geometry();
    std::vector<QWidget *> windows;
    std::vector<vcl::fit::Frame> frames;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!fitted(w) || (w != showing && !w->isVisible()))
            continue;
        // A window filling the screen follows it by itself.
        const bool whole = w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        const QMargins m = frameMargins(w);
        if (!whole)
            frames.push_back({double(w->width()), double(w->height()), double(m.left()), double(m.top()),
                              double(m.right()), double(m.bottom())});
        windows.push_back(w);
    }
    const qreal ratio = screen->handle()->devicePixelRatio();
    const int roomW = roomWidth(), roomH = roomHeight();
    const qreal scale = vcl::fit::Scale(roomW, roomH, ratio, frames);
    const vcl::fit::Size extent = vcl::fit::Extent(frames, scale);
    const int reachW = extent.width > roomW ? int(std::ceil(extent.width)) : 0;
    const int reachH = extent.height > roomH ? int(std::ceil(extent.height)) : 0;
    const bool reached = reachW != reachedWidth || reachH != reachedHeight;
    if (reached) {
        reachedWidth = reachW;
        reachedHeight = reachH;
        reachTo(reachW, reachH);
    }
    // A new ratio alone changes no window's place, but every pixel of the canvas.
    const bool rescaled = !qFuzzyCompare(scale, appliedScale) || !qFuzzyCompare(ratio, appliedRatio);
    if (rescaled) {
        if (!qFuzzyCompare(scale, appliedScale))
            QHighDpiScaling::setScreenFactor(screen, scale);
        appliedScale = scale;
        appliedRatio = ratio;
    }
    if (rescaled || reached) {
        resizeCanvases();
        view = screen->handle()->geometry();
    }
    for (QWidget *w : windows) {
        if (w == showing && placedOnShow(w)) {
            queueRefit();
            continue;
        }
        if (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            if (rescaled && w->windowHandle())
                w->windowHandle()->setGeometry(screen->geometry());
            if (rescaled)
                repaintAll(w);
            continue;
        }
        QVariant designed = w->property(kDesignedPlace);
        if (!designed.isValid()) {
            designed = w->pos();
            w->setProperty(kDesignedPlace, designed);
        }
        const QMargins m = frameMargins(w);
        const QPoint at = designed.toPoint();
        const vcl::fit::Point p = vcl::fit::Place({at.x(), at.y()}, w->width() + (m.left() + m.right()) / scale,
                                                  w->height() + (m.top() + m.bottom()) / scale,
                                                  view.width() / scale, view.height() / scale);
        const QRect client(QPoint(p.x + qRound(m.left() / scale), p.y + qRound(m.top() / scale)), w->size());
        // The widget's own geometry first: a window about to show pushes it to
        // the platform. One already shown has the same place in its own pixels
        // after a new scale, but another on the page, which the platform learns
        // only from the window.
        if (w->geometry() != client)
            w->setGeometry(client);
        if (QWindow *window = w->windowHandle(); window && rescaled && window->geometry() != client)
            window->setGeometry(client);
        if (rescaled)
            repaintAll(w);
    }
}

void queueRefit()
{
    if (refitQueued)
        return;
    refitQueued = true;
    // A posted call wakes an event loop that sleeps in the browser, which a
    // timer set from the page's script would not.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            refitQueued = false;
            refit(nullptr);
        },
        Qt::QueuedConnection);
}

class WindowFitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!fitted(w))
            return false;
        // Before the window is first drawn, so that it shows where it stays.
        if (event->type() == QEvent::Show)
            refit(w);
        // A large box gone may let the rest grow back.
        else if (event->type() == QEvent::Hide)
            queueRefit();
        return false;
    }
};

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void zerkol_screen_changed()
{
    // Called from the page's script, perhaps while a modal window waits: the
    // fitting itself waits for the event loop.
    queueRefit();
}

namespace vcl::display {

void SetUpWindowFit()
{
    qApp->installEventFilter(new WindowFitter(qApp));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        QObject::connect(screen, &QScreen::geometryChanged, qApp, queueRefit);
    watchScreen();
    // Before any window: a ratio under 1 (a page zoomed out) is raised at once.
    refit(nullptr);
}

} // namespace vcl::display
