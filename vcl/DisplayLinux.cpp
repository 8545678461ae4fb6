#include "vcl/Display.h"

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

void ExitWithoutDisplay()
{
    std::fputs("zerkol: no display to show the window on; start it from a desktop session, "
               "or under a virtual display with xvfb-run (e.g. xvfb-run make run)\n",
               stderr);
    std::fflush(stderr);
    _exit(1);
}

} // namespace vcl::display
