#include "vcl/ListScrollBar.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

namespace vcl {

void ListScrollBar::paintEvent(QPaintEvent *event)
{
    constexpr int kBandRows = 90; // device rows, fewer than the 96 that Qt splits
    QPaintEngine *engine = nullptr;
    {
        QPainter probe(this);
        engine = probe.paintEngine();
    }
    // The engine's clip is in device pixels, and it is set in the paint's own
    // units: only a whole scale maps one onto the other exactly.
    const qreal ratio = devicePixelRatioF();
    const int scale = static_cast<int>(ratio);
    QRegion whole = engine ? engine->systemClip() : QRegion();
    if (scale > 1)
        whole = QTransform::fromScale(1.0 / scale, 1.0 / scale).map(whole);
    const QRect bounds = whole.boundingRect();
    if (scale < 1 || scale != ratio || bounds.size() != event->region().boundingRect().size()) {
        QScrollBar::paintEvent(event);
        return;
    }
    const int rows = kBandRows / scale;
    for (int y = bounds.top(); y <= bounds.bottom(); y += rows) {
        engine->setSystemClip(whole & QRect(bounds.left(), y, bounds.width(), rows));
        QScrollBar::paintEvent(event);
    }
    engine->setSystemClip(whole);
}

} // namespace vcl
