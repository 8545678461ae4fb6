// Bevels, panels and images on a scaled screen: this program runs at twice the
// pixel ratio, as on a high-density screen.
#include <QDir>
#include <QFile>
#include <QPainter>

#include "GuiTest.h"
#include "vcl/ExtCtrls.h"

namespace {

// Set before the application starts, which the test main does after this.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

// The image as it shows on a background of the colour given, pixel for pixel.
QImage onBackground(QImage image, const QColor &background)
{
    image.setDevicePixelRatio(1);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(background);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

// How many pixels of a and b differ by more than a rounding step in some channel.
int differingPixels(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                 std::abs(qBlue(p) - qBlue(q)) > 2;
        }
    return n;
}

} // namespace

TEST(ImageAtTwiceThePixelRatio, IconIsDrawnFromItsOwnLargerImage)
{
    ASSERT_TRUE(kScaled);
    TImage image;
    image.setPicture(":/MAINICON");
    ASSERT_EQ(image.size(), QSize(32, 32)) << "an icon takes the standard icon size";
    ASSERT_EQ(image.devicePixelRatioF(), 2.0);

    const QImage shown = image.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(64, 64));
    const QImage drawn64 = QIcon(":/MAINICON").pixmap(QSize(64, 64), 1.0).toImage();
    // Regression: the 32 px image was stretched to 64 device pixels, which blurs it.
    const QColor background = image.palette().color(QPalette::Window);
    EXPECT_EQ(differingPixels(onBackground(shown, background), onBackground(drawn64, background)), 0);
}

TEST(ImageAtTwiceThePixelRatio, SingleImageStillStretchesToTheControl)
{
    QImage red(8, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString path = QDir::temp().filePath("zerkol-ext-ctrls-test.png");
    ASSERT_TRUE(red.save(path));
    TImage image;
    image.setPicture(path);
    EXPECT_EQ(image.size(), QSize(8, 4)) << "a picture sizes the control to itself";
    image.resize(20, 20);
    const QImage shown = image.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(40, 40));
    EXPECT_EQ(shown.pixelColor(39, 39), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    QFile::remove(path);
}
