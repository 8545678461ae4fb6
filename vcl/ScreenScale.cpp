#include "vcl/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>
#include <string>

#include "vcl/DisplaySettings.h"

namespace {

// The one scale for every screen the toolkit applies now (1 where it scales nothing).
qreal globalFactor()
{
    return QHighDpiScaling::factor(static_cast<const QPlatformScreen *>(nullptr));
}

// A window's frame and title bar, which the desktop adds around it; not known
// before the window is shown, so a generous guess, in device pixels (the
// desktop's frame does not grow with the program's scale).
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// A setting brought down to the largest scale before the toolkit read it, as it
// was asked for: the fit to the screen names it.
std::string broughtDown;

} // namespace

namespace vcl {

void ApplyDisplaySettings()
{
    const auto changes = vcl::CheckDisplaySettings([](const char *name) -> const char * {
        static QByteArray value;
        if (!qEnvironmentVariableIsSet(name))
            return nullptr;
        value = qgetenv(name);
        return value.constData();
    });
    for (const SettingChange &change : changes) {
        if (change.note.empty() && change.value)
            broughtDown = change.name + "=" + qgetenv(change.name.c_str()).toStdString();
        if (change.value)
            qputenv(change.name.c_str(), QByteArray::fromStdString(*change.value));
        else
            qunsetenv(change.name.c_str());
        if (!change.note.empty())
            std::fprintf(stderr, "%s\n", change.note.c_str());
    }
}

// The desktop's own font DPI (X11's Xft.dpi) is another program's setting: one of 1
// or 3 crashed the program as it started, as QT_FONT_DPI did.
void KeepFontDpiInRange()
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const qreal dpi = screen->handle()->logicalDpi().first;
        if (dpi >= kSmallestFontDpi && dpi <= kLargestFontDpi)
            continue;
        QWindowSystemInterface::handleScreenLogicalDotsPerInchChange(screen, 96, 96);
        QWindowSystemInterface::flushWindowSystemEvents();
        std::fprintf(stderr, "zerkol: the desktop's font DPI (%g) is outside %d to %d; 96 is used\n", dpi,
                     kSmallestFontDpi, kLargestFontDpi);
    }
}

// The toolkit's painter paints no finer than one device pixel a pixel (a smaller
// ratio counts as 1), so a scale that shrinks the windows below it (QT_SCALE_FACTOR
// under 1) lays every control out where designed but paints it unshrunk, over its
// neighbours. Such a scale is raised to the least the toolkit paints right.
void KeepScalePaintable()
{
    KeepFontDpiInRange();
    qreal smallest = 1;
    for (const QScreen *screen : QGuiApplication::screens())
        smallest = std::min(smallest, screen->devicePixelRatio());
    if (smallest >= 1 || smallest <= 0)
        return;
    QHighDpiScaling::setGlobalFactor(globalFactor() / smallest);
    std::fprintf(stderr,
                 "zerkol: the windows cannot be drawn smaller than one device pixel a pixel; shown at %g "
                 "times the size asked for\n",
                 1 / smallest);
}

// A window larger than its screen cannot be seen whole, and one many times larger
// (a scale of hundreds) took gigabytes and minutes to paint.
void FitScaleToScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const qreal ratio = screen->devicePixelRatio();
    const QSize room = screen->handle()->availableGeometry().size(); // device pixels
    const QSize size = window->size();
    if (size.isEmpty() || room.width() <= kFrameWidth || room.height() <= kFrameHeight)
        return;
    const qreal fits = std::min(qreal(room.width() - kFrameWidth) / size.width(),
                                qreal(room.height() - kFrameHeight) / size.height());
    if (ratio > 1 && fits < ratio) {
        // Two decimals, rounded down, read better than the exact quotient.
        const qreal used = std::max<qreal>(1, std::floor(fits * 100) / 100);
        QHighDpiScaling::setGlobalFactor(globalFactor() * used / ratio);
        const std::string asked = broughtDown.empty() ? std::string() : " for " + broughtDown;
        std::fprintf(
            stderr,
            "zerkol: at the scale asked for (%g%s) the window would not fit the screen; the scale %g is "
            "used\n",
            ratio, asked.c_str(), used);
    }
    // Where it was designed to stand it may now reach past the screen's edge: moved
    // in just far enough to show all of it.
    const QRect area = screen->availableGeometry();
    const qreal scale = screen->devicePixelRatio();
    const QRect wanted(window->pos(),
                       size + QSize(std::ceil(kFrameWidth / scale), std::ceil(kFrameHeight / scale)));
    if (area.contains(wanted))
        return;
    const int x = std::max(area.left(), std::min(wanted.left(), area.right() + 1 - wanted.width()));
    const int y = std::max(area.top(), std::min(wanted.top(), area.bottom() + 1 - wanted.height()));
    window->move(x, y);
}

} // namespace vcl
