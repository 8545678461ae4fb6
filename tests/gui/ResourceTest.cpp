// The icons are Qt resources of the static `ui` library. A static library's resources
// reach an executable only if their registration object is linked in with it, which
// nothing checks at build time; so look them up from an executable that gets them
// the way the program does, through `ui`.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>

#include "GuiTest.h"

TEST(IconResource, MainIconIsThe32PixelPng)
{
    ASSERT_TRUE(QFile::exists(":/MAINICON")) << "the window icon is not compiled into the program";
    QImageReader reader(":/MAINICON");
    EXPECT_EQ(reader.format(), "png");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_TRUE(image.hasAlphaChannel()) << "the icon should sit on any panel colour";
}

TEST(IconResource, MainIconGivesAWindowIcon)
{
    const QIcon icon(":/MAINICON");
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}

TEST(IconResource, ScalableIconIsTheSvg)
{
    QFile svg(":/zerkol.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << "the scalable icon is not compiled into the program";
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.startsWith("<?xml"));
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).constData();
    EXPECT_TRUE(text.contains("viewBox=\"0 0 32 32\""));
}

TEST(IconResource, PngIsOnlyUnderItsAlias)
{
    // Under its file name as well it would be a second copy in the program, and code
    // could come to depend on a path other than ":/MAINICON".
    EXPECT_FALSE(QFile::exists(":/zerkol.png"));
}
