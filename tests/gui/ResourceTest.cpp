// The icons are Qt resources of the static `ui` library. A static library's resources
// reach an executable only if their registration object is linked in with it, which
// nothing checks at build time; so look them up from an executable that gets them
// the way the program does, through `ui`.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>

#include "GuiTest.h"

namespace {

const QList<QSize> kIconSizes = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};

} // namespace

TEST(IconResource, MainIconHoldsEverySizeTheBuildRendered)
{
    ASSERT_TRUE(QFile::exists(":/MAINICON")) << "the window icon is not compiled into the program";
    const QIcon icon(":/MAINICON");
    ASSERT_FALSE(icon.isNull());
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, kIconSizes);
    for (const QSize size : kIconSizes) {
        // Asked for at a pixel ratio of 1, each size comes as drawn, not scaled from another.
        const QImage image = icon.pixmap(size, 1.0).toImage();
        EXPECT_EQ(image.size(), size);
        EXPECT_TRUE(image.hasAlphaChannel()) << "the icon should sit on any panel colour";
    }
}

TEST(IconResource, WindowIconIsTheMainIconInEverySize)
{
    QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, kIconSizes);
}

TEST(IconResource, IconIsOnlyUnderItsAlias)
{
    // Under its file name as well it would be a second copy in the program, and code
    // could come to depend on a path other than ":/MAINICON".
    EXPECT_FALSE(QFile::exists(":/zerkol.ico"));
    EXPECT_FALSE(QFile::exists(":/icons/zerkol.ico"));
}
