#pragma once
// Where an accessible object lies, in the screen's own pixels. The toolkit lays
// widgets out in pixels of its own, which a scale (QT_SCALE_FACTOR, a screen's
// scale) makes larger than the screen's; a magnifier or a screen reader's mouse
// review works in the screen's, as the window system places the window. Every
// interface of the factory's reports its place through these, so that a window,
// its controls and the characters of their texts all agree at any scale.

#include <QAccessibleWidget>
#include <QPoint>
#include <QRect>

class QWidget;

namespace vcl {

// A rectangle in the toolkit's global coordinates, in the screen's pixels
// (`widget` says which screen).
QRect toScreen(const QWidget *widget, const QRect &global);
// A point of the screen's, in the toolkit's global coordinates.
QPoint fromScreen(const QWidget *widget, const QPoint &screen);

// A widget's interface that reports its place in the screen's pixels.
class ScreenAccessibleWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QRect rect() const override;
};

} // namespace vcl
