#include "vcl/Display.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <unistd.h>

#ifdef ZERKOL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace vcl::display {

void Flush()
{
#ifdef ZERKOL_HAVE_XCB
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t *connection = x11->connection()) // none on other platforms
            xcb_flush(connection);
    }
#endif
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

} // namespace vcl::display
