// The reader of the window system the toolkit runs on: X11's or Wayland's. The
// program's own text, and a platform that is neither (offscreen), are the
// toolkit's to read.
#include "vcl/ClipboardLinux.h"

#include <QGuiApplication>

namespace vcl::clipboard {

namespace {

enum class System { None, X11, Wayland };

System readerFor(QClipboard::Mode mode)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard())
        return System::None;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return System::X11;
    if (platform.startsWith(QLatin1String("wayland")))
        return System::Wayland;
    return System::None;
}

} // namespace

Reading readText(QClipboard::Mode mode, Int64 keep, bool cut)
{
    switch (readerFor(mode)) {
    case System::X11:
        return x11::readText(mode, keep, cut);
    case System::Wayland:
        return wayland::readText(mode, keep, cut);
    case System::None:
        break;
    }
    return {};
}

Offer offersText(QClipboard::Mode mode)
{
    switch (readerFor(mode)) {
    case System::X11:
        return x11::offersText(mode);
    case System::Wayland:
        return wayland::offersText(mode);
    case System::None:
        break;
    }
    return Offer::Unknown;
}

} // namespace vcl::clipboard
