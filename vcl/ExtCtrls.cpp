/*
 * Paints the plain decorations of a form with one-pixel lines in two palette colours, light and
 * dark, and shows pictures. The setters of bevel and panel store a value and schedule a repaint;
 * the look is worked out anew in paintEvent(). Bevel and panel share drawEdge(), while the image
 * keeps a QIcon and asks it for a pixmap of the right size at each paint.
 */
#include "vcl/ExtCtrls.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace {

// One Windows-style edge pair around r: raised is light at top and left.
void drawEdge(QPainter &p, const QRect &r, bool raised, const QPalette &pal)
{
    const QColor topLeft = pal.color(raised ? QPalette::Light : QPalette::Dark);
    const QColor bottomRight = pal.color(raised ? QPalette::Dark : QPalette::Light);
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, this pair also takes the two corners it shares with the first, bottom left and
    // top right.
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

TBevel::TBevel(QWidget *parent) : TControlOf<QWidget>(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Clicks pass through to whatever lies beneath, so a bevel drawn around controls does not take
    // their mouse events.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::setShape(TBevelShape value)
{
    shape_ = value;
    update();
}

void TBevel::setBevelStyle(TBevelStyle value)
{
    style_ = value;
    update();
}

void TBevel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    const bool raised = style_ == bsRaised;
    const QColor first = pal.color(raised ? QPalette::Light : QPalette::Dark);
    const QColor second = pal.color(raised ? QPalette::Dark : QPalette::Light);
    const QRect r = rect();
    auto line = [&](QPoint a, QPoint b, QPoint step) {
        p.setPen(first);
        p.drawLine(a, b);
        p.setPen(second);
        p.drawLine(a + step, b + step);
    };
    switch (shape_) {
    case bsBox:
        drawEdge(p, r.adjusted(0, 0, -1, -1), raised, pal);
        break;
    case bsFrame:
        // An etched frame: two offset rectangles.
        p.setPen(first);
        // drawRect() outlines one pixel beyond its size: a bevel 100 wide gets columns 0 to 98
        // here and 1 to 99 in the second colour.
        p.drawRect(r.adjusted(0, 0, -2, -2));
        p.setPen(second);
        p.drawRect(r.adjusted(1, 1, -1, -1));
        break;
    case bsTopLine:
        line(r.topLeft(), r.topRight(), QPoint(0, 1));
        break;
    case bsBottomLine:
        // Moved up a pixel so that the second line still fits: in a bevel 20 high the pair takes
        // rows 18 and 19.
        line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), QPoint(0, 1));
        break;
    case bsLeftLine:
        line(r.topLeft(), r.bottomLeft(), QPoint(1, 0));
        break;
    case bsRightLine:
        line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), QPoint(1, 0));
        break;
    }
}

TPanel::TPanel(QWidget *parent) : TControlOf<QWidget>(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::setBevelOuter(TPanelBevel value)
{
    outer_ = value;
    update();
}

void TPanel::setBevelInner(TPanelBevel value)
{
    inner_ = value;
    update();
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    QRect r = rect().adjusted(0, 0, -1, -1);
    for (TPanelBevel bevel : {outer_, inner_}) {
        if (bevel == bvNone)
            continue;
        drawEdge(p, r, bevel == bvRaised, pal);
        // Only a bevel that was drawn moves the next one inwards, so an inner bevel alone sits
        // where the outer one would.
        r.adjust(1, 1, -1, -1);
    }
}

TImage::TImage(QWidget *parent) : TControlOf<QLabel>(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setScaledContents(true);
}

void TImage::setPicture(const QString &path)
{
    // The platform's icons are 32 × 32 at 96 dpi.
    constexpr QSize kIconSize(32, 32);
    picture_ = path;
    QImageReader reader(path);
    images_ = QIcon(path);
    // A file that cannot be read has an invalid size here, and the control then keeps the size it
    // had.
    const QSize size = reader.imageCount() > 1 ? kIconSize : reader.size();
    // The label keeps the picture at its logical size too, for whoever asks it.
    setPixmap(images_.pixmap(size));
    if (size.isValid() && !images_.isNull())
        resize(size);
}

void TImage::paintEvent(QPaintEvent *)
{
    if (images_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The icon picks (or scales to) the image of as many device pixels as the
    // control covers; drawn into the logical rectangle, it lands pixel for pixel.
    p.drawPixmap(rect(), images_.pixmap(size(), devicePixelRatioF()));
}
