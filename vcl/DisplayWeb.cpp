#include "vcl/Display.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <cstdlib>

namespace vcl::display {

// The browser draws the page when the program hands control back to it; there is
// nothing to send before that.
void Flush() {}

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

} // namespace

Q_COREAPP_STARTUP_FUNCTION(setUpFonts)
