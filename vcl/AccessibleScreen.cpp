/*
 * Converts places between toolkit and native pixels by the scale of the widget's screen,
 * rectangles one way and points the other.
 */
#include "vcl/AccessibleScreen.h"

#include <QScreen>
#include <QWidget>
#include <private/qhighdpiscaling_p.h>

namespace vcl {

QRect toScreen(const QWidget *widget, const QRect &global)
{
    // A null rectangle stays null instead of being scaled into a place.
    if (global.isNull() || !widget)
        return global;
    return QHighDpi::toNativeGlobalPosition(global, widget->screen());
}

QPoint fromScreen(const QWidget *widget, const QPoint &screen)
{
    if (!widget)
        return screen;
    return QHighDpi::fromNativeGlobalPosition(screen, widget->screen());
}

QRect ScreenAccessibleWidget::rect() const
{
    return toScreen(widget(), QAccessibleWidget::rect());
}

} // namespace vcl
