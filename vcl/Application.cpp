#include "vcl/Application.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <qpa/qplatformfontdatabase.h>
#include <string_view>
#include <utility>

#include "vcl/Accessible.h"
#include "vcl/Commands.h"
#include "vcl/Display.h"
#include "vcl/ErrorBox.h"
#include "vcl/Platform.h"
#include "vcl/ScreenScale.h"

namespace {

TApplication theApplication;

// The program's icon is one file of many sizes, and QIcon decodes every one of them
// when it is made. This one decodes them when somebody first asks for a picture (the
// window system, a dialog's title bar), not before the first frame.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // An engine's sizes are device pixels; QIcon's own calls would scale them again
    // by the screen's factor.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (qApp->devicePixelRatio() <= 1.0)
            return icon().actualSize(size, mode, state);
        return icon().pixmap(size, 1.0, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(path_); }

private:
    const QIcon &icon()
    {
        if (!loaded_) {
            // Read as the icon file it is: a resource's name has no suffix, and
            // QIcon(path) would then ask the MIME database for its type, which is
            // read and parsed whole first (a fifth of a second in a web page, in
            // the first frame, whose title bar wants the icon).
            QImageReader reader(path_, "ico");
            do {
                const QImage image = reader.read();
                if (!image.isNull())
                    icon_.addPixmap(QPixmap::fromImage(image));
            } while (reader.jumpToNextImage());
            loaded_ = true;
        }
        return icon_;
    }

    QString path_;
    QIcon icon_;
    bool loaded_ = false;
};

// The font the forms ask for, and what stands in for it where it is not installed:
// the closest sans font with Cyrillic (Liberation Sans keeps Arial's narrow widths,
// so the captions fit the boxes they were designed for).
const QString kFormsFont = QStringLiteral("MS Sans Serif");
const QStringList kFormsFontSubstitutes = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                           QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")};

// A family missing from the system is looked up anew for every size and script the
// forms use (fontconfig's search of all fonts each time) before its substitutes are
// tried, and a font with substitutes has fontconfig list its fallbacks for every
// script as soon as it is first used, not when a character is missing from it.
// Known as another name of the first substitute installed, the forms' font is found
// at once and needs the substitutes no more; where none is installed they stay.
void nameFormsFont()
{
    const QStringList installed = QFontDatabase::families();
    const auto familyOf = [](QString name) { return name.left(name.indexOf(QLatin1String(" ["))); };
    const auto isInstalled = [&](const QString &family) {
        return std::any_of(installed.begin(), installed.end(), [&](const QString &name) {
            return familyOf(name).compare(family, Qt::CaseInsensitive) == 0;
        });
    };
    if (isInstalled(kFormsFont))
        return;
    for (const QString &substitute : kFormsFontSubstitutes) {
        if (isInstalled(substitute)) {
            QPlatformFontDatabase::registerAliasToFontFamily(substitute, kFormsFont);
            QFont::removeSubstitutions(kFormsFont);
            return;
        }
    }
}

// The platform plugin reports a display it cannot open as a fatal message and then
// aborts with a long trace; say it in one line instead.
QtMessageHandler previousHandler = nullptr;
bool startingUp = true; // until the toolkit has its display

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && (message.contains(QLatin1String("platform plugin")) ||
                               message.contains(QLatin1String("connect to display"))))
        vcl::display::ExitWithoutDisplay();
    // The plugin's own complaints on the way to that fatal message say the same.
    if (startingUp && type != QtFatalMsg && context.category &&
        std::string_view(context.category).starts_with("qt.qpa."))
        return;
    if (type != QtFatalMsg && vcl::display::Unsaid(message, startingUp))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TApplication *Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    // By now the toolkit's own globals may be gone: tearing it down here would
    // crash, so what was not shut down is left to the end of the process.
    (void)app_.release();
}

void TApplication::Shutdown(int exitCode)
{
    // Where the platform ends the process here (Wayland), before the forms'
    // windows are taken down: the toolkit's event thread could still be reading
    // the compositor's answers about them, and now and then found one destroyed
    // under it (an assertion in the Wayland client library).
    if (app_)
        vcl::display::BeforeTeardown(exitCode);
    // Forms go before the toolkit does.
    for (const auto &form : forms_)
        delete form.data();
    forms_.clear();
    mainForm_ = nullptr;
    mainWindow_ = nullptr;
    app_.reset();
}

void TApplication::Initialize()
{
    if (app_)
        return;
    if (!vcl::display::Available())
        vcl::display::ExitWithoutDisplay();
    previousHandler = qInstallMessageHandler(messageHandler);

    // The program takes no command line; the toolkit gets only the program's name.
    static String path = [] {
        String exe = vcl::os::ExecutablePath();
        return exe.empty() ? String("zerkol") : exe;
    }();
    static int argc = 1;
    static char *argv[] = {path.data(), nullptr};
    title_ = vcl::TitleFromExeName(path);

    // Forms ask for the platform's font by name.
    QFont::insertSubstitutions(kFormsFont, kFormsFontSubstitutes);
    vcl::ApplyDisplaySettings();
    app_ = std::make_unique<QApplication>(argc, argv);
    // The platform's own set-up comes first: a web page brings the forms' fonts.
    vcl::display::SetUp();
    vcl::KeepScalePaintable();
    // Before any control exists, so that none is described by Qt's generic
    // interface first.
    vcl::installAccessibility();
    startingUp = false;
    nameFormsFont();
    vcl::SetWorkHook(vcl::KeepCommandAlive);
    vcl::display::SetWindowLostHandler(vcl::CloseLostWindow);
    QApplication::setApplicationName(QString::fromStdString(title_));
#ifdef ZERKOL_DESKTOP_FILE_NAME
    // Wayland shells pair a window with its menu entry and icon by this name (the
    // window's app id); on X11 the entry's StartupWMClass does it.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZERKOL_DESKTOP_FILE_NAME));
#endif
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        QApplication::setWindowIcon(QIcon(new DeferredIconEngine(QStringLiteral(":/MAINICON"))));
}

void TApplication::adopt(QWidget *window, TForm *form)
{
    forms_.emplace_back(window);
    if (!mainForm_) {
        mainForm_ = form;
        mainWindow_ = window;
    }
}

void TApplication::Run()
{
    if (!mainWindow_)
        return;
    // At its designed size and place: show() would fill the screen where the
    // platform asks that of main windows (a web page's canvas).
    vcl::display::FitToScreen(mainWindow_);
    mainWindow_->setVisible(true);
    QApplication::exec();
    Shutdown();
}

void TApplication::ShowException(const std::exception &E)
{
    vcl::ShowException(E);
}

void TApplication::HandleException(std::exception_ptr E)
{
    vcl::HandleException(E);
}

namespace vcl {

String TitleFromExeName(const String &Path)
{
    QString name = QFileInfo(QString::fromStdString(Path)).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name.toStdString();
}

} // namespace vcl
