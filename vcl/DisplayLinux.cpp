#include "vcl/Display.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include "vcl/ScreenScale.h"

#ifdef ZERKOL_HAVE_XCB
#include <QAbstractNativeEventFilter>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <qpa/qwindowsysteminterface.h>
#include <xcb/xcb.h>
#endif
#ifdef ZERKOL_HAVE_XCURSOR
#include <QImage>
#include <QPixmap>
#include <X11/Xcursor/Xcursor.h>
#include <cmath>
#endif

namespace {

void (*windowLost)(QWindow *) = nullptr;

} // namespace

#ifdef ZERKOL_HAVE_XCB
namespace {

// Any client of the display can destroy the program's window (xdotool's
// windowclose): the toolkit went on without it, a long command ran on, and the
// program stayed with no window at all. Taken as the desktop's close of it.
// Owned by the application, and gone with it.
class LostWindows final : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            return false;
        const xcb_window_t destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window->handle() && window->winId() == destroyed) {
                if (windowLost)
                    windowLost(window);
                else
                    QWindowSystemInterface::handleCloseEvent(window);
            }
        }
        return false;
    }
};

} // namespace
#endif

namespace vcl::display {

// The toolkit takes text to and from the system as UTF-8 whatever the locale,
// but Xlib, which sets a window's legacy name (WM_NAME, what older tools and
// window managers read), goes by the locale's own encoding: in the C locale it
// took a title's UTF-8 for Latin-1. The character type alone goes to UTF-8, as
// the toolkit's later versions do themselves; numbers and messages keep the
// user's locale.
void SetUp()
{
    const char *codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "UTF-8") != 0 && strcasecmp(codeset, "utf8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
#ifdef ZERKOL_HAVE_XCB
    if (qApp->nativeInterface<QNativeInterface::QX11Application>())
        qApp->installNativeEventFilter(new LostWindows(qApp));
#endif
}

void FitToScreen(QWidget *window)
{
    vcl::FitScaleToScreen(window);
}

void SetWindowLostHandler(void (*handler)(QWindow *window))
{
    windowLost = handler;
}

void Flush()
{
#ifdef ZERKOL_HAVE_XCB
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t *connection = x11->connection()) // none on other platforms
            xcb_flush(connection);
    }
#endif
}

#ifdef ZERKOL_HAVE_XCURSOR
namespace {

// The first picture of the cursor theme's busy cursor at `scale` (device pixels
// per pixel), found as the toolkit finds the theme (XCURSOR_THEME, XCURSOR_SIZE);
// a null cursor when the theme has none.
QCursor stillBusyCursor(int scale)
{
    const QByteArray theme = qEnvironmentVariableIsEmpty("XCURSOR_THEME") ? QByteArrayLiteral("default")
                                                                          : qgetenv("XCURSOR_THEME");
    bool sized = false;
    int size = qEnvironmentVariableIntValue("XCURSOR_SIZE", &sized);
    if (!sized || size <= 0 || size > 256)
        size = 24;
    for (const char *name : {"wait", "watch"}) {
        XcursorImage *image = XcursorLibraryLoadImage(name, theme.constData(), size * scale);
        if (!image)
            continue;
        QImage picture(reinterpret_cast<const uchar *>(image->pixels), int(image->width), int(image->height),
                       QImage::Format_ARGB32_Premultiplied);
        QPixmap pixmap = QPixmap::fromImage(picture.copy());
        pixmap.setDevicePixelRatio(scale);
        const QCursor cursor(pixmap, int(image->xhot) / scale, int(image->yhot) / scale);
        XcursorImageDestroy(image);
        return cursor;
    }
    return QCursor();
}

} // namespace
#endif

// On Wayland the toolkit's client (Qt 6.4) draws an animated cursor itself, a new
// picture every frame, and now and then crashes on a frame's answer from the
// compositor: there the busy cursor is the theme's first picture, still.
QCursor BusyCursor()
{
#ifdef ZERKOL_HAVE_XCURSOR
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        static int cachedScale = 0;
        static QCursor cached;
        const int scale = std::max(1, int(std::ceil(qApp->devicePixelRatio())));
        if (scale != cachedScale) {
            cached = stillBusyCursor(scale);
            cachedScale = scale;
        }
        if (cached.shape() == Qt::BitmapCursor)
            return cached;
    }
#endif
    return QCursor(Qt::WaitCursor);
}

bool Available()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

namespace {

// The toolkit was to show the window on Wayland (asked for by name, or a Wayland
// session with no X display beside it) and finds no Wayland platform plugin.
bool waylandPluginMissing()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool wayland = platform.isEmpty() ? qEnvironmentVariableIsEmpty("DISPLAY") &&
                                                  !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                            : platform.startsWith(QLatin1String("wayland"));
    if (!wayland)
        return false;
    for (const QString &path : QCoreApplication::libraryPaths()) {
        if (!QDir(path + QLatin1String("/platforms"))
                 .entryList({QStringLiteral("*qwayland*")}, QDir::Files)
                 .isEmpty())
            return false;
    }
    return true;
}

} // namespace

void ExitWithoutDisplay()
{
    if (waylandPluginMissing())
        std::fputs("zerkol: cannot show the window on this Wayland desktop: the toolkit's Wayland "
                   "platform plugin is missing; install the package qt6-wayland\n",
                   stderr);
    else
        std::fputs("zerkol: no display to show the window on; start it from a desktop session, "
                   "or under a virtual display with xvfb-run (e.g. xvfb-run make run)\n",
                   stderr);
    std::fflush(stderr);
    _exit(1);
}

bool Unsaid(const QString &message, bool startingUp)
{
    // The Wayland plugin's unreachable compositor comes without a category.
    if (startingUp && message.startsWith(QLatin1String("Failed to create wl_display")))
        return true;
    // Its two threads can each find the connection broken and say so before the
    // process ends: once is enough.
    static std::atomic<bool> brokeSaid = false;
    return message.startsWith(QLatin1String("The Wayland connection")) && brokeSaid.exchange(true);
}

// The Wayland client's two event threads can wait on each other for good when
// the toolkit is torn down (one in four exits on a busy machine): the windows are
// gone, so the process ends, leaving the compositor to drop the rest.
void BeforeTeardown(int exitCode)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
}

} // namespace vcl::display
