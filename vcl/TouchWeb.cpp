#include "vcl/TouchWeb.h"

#include "vcl/InputMethodWeb.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <memory>

// The toolkit turns a touch into a mouse press, moves and a release. A list takes
// that as a selection drawn out, where a finger means to scroll; and a field that
// a finger gives the focus raises no on-screen keyboard until it is touched a
// second time. Here a finger drawn over a scroll area scrolls it, a touch that
// stays put presses where it was, and a field that takes the focus from a touch
// raises the device's keyboard, which goes once the focus leaves the fields.

namespace {

bool byTouch(const QMouseEvent *event)
{
    return event->deviceType() == QInputDevice::DeviceType::TouchScreen;
}

bool takesText(const QWidget *widget)
{
    return widget && widget->testAttribute(Qt::WA_InputMethodEnabled) && widget->isEnabled();
}

class TouchKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // A tap on a widget that has the focus already (the list, first in
            // the window) raises the keyboard too, once the tap has done its work;
            // a finger drawn to scroll does not.
            if (byTouch(static_cast<QMouseEvent *>(event)) && !replaying_ && !(press_ && scrolling_))
                QTimer::singleShot(0, this, [] {
                    if (takesText(QApplication::focusWidget()))
                        QGuiApplication::inputMethod()->show();
                });
            return mouse(watched, static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
            return mouse(watched, static_cast<QMouseEvent *>(event));
        case QEvent::FocusIn:
            if (pressedByTouch_ && watched == QApplication::focusWidget() &&
                takesText(static_cast<QWidget *>(watched)))
                QGuiApplication::inputMethod()->show();
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType() && takesText(static_cast<QWidget *>(watched)) &&
                !takesText(QApplication::focusWidget()))
                QGuiApplication::inputMethod()->hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static QAbstractScrollArea *areaOf(QObject *viewport)
    {
        auto *area = qobject_cast<QAbstractScrollArea *>(viewport->parent());
        return area && area->viewport() == viewport ? area : nullptr;
    }

    bool mouse(QObject *watched, QMouseEvent *event)
    {
        if (event->type() == QEvent::MouseButtonPress)
            pressedByTouch_ = byTouch(event);
        if (replaying_ || !byTouch(event) || !watched->isWidgetType())
            return false;
        QAbstractScrollArea *area = areaOf(watched);
        if (!area && watched != viewport_)
            return false;
        const QPointF at = event->position();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Held back until the finger shows whether it scrolls or presses.
            viewport_ = static_cast<QWidget *>(watched);
            press_.reset(static_cast<QMouseEvent *>(event->clone()));
            start_ = last_ = at;
            scrolling_ = false;
            rest_ = {};
            return true;
        case QEvent::MouseMove:
            if (!press_ || watched != viewport_)
                return false;
            if (!scrolling_ && (at - start_).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance())
                scrolling_ = true;
            if (scrolling_ && area)
                scroll(area, at - last_);
            last_ = at;
            return true;
        case QEvent::MouseButtonRelease: {
            if (!press_ || watched != viewport_)
                return false;
            std::unique_ptr<QMouseEvent> press = std::move(press_);
            if (scrolling_)
                return true;
            // A touch that stayed put: the press it held back, then this release.
            replaying_ = true;
            QApplication::sendEvent(viewport_, press.get());
            if (viewport_)
                QApplication::sendEvent(viewport_, event);
            replaying_ = false;
            return true;
        }
        default:
            return false;
        }
    }

    // The content follows the finger. A scroll bar counts in its own steps (a
    // list's in lines): a page step covers the viewport.
    void scroll(QAbstractScrollArea *area, QPointF by)
    {
        rest_ += by;
        const auto move = [](QScrollBar *bar, qreal &pixels, int extent) {
            if (bar->maximum() == bar->minimum() || bar->pageStep() <= 0 || extent <= 0)
                return;
            const qreal perStep = qreal(extent) / bar->pageStep();
            const int steps = int(pixels / perStep);
            if (steps == 0)
                return;
            pixels -= steps * perStep;
            bar->setValue(bar->value() - steps);
        };
        move(area->verticalScrollBar(), rest_.ry(), area->viewport()->height());
        move(area->horizontalScrollBar(), rest_.rx(), area->viewport()->width());
    }

    QPointer<QWidget> viewport_;
    std::unique_ptr<QMouseEvent> press_;
    QPointF start_;
    QPointF last_;
    QPointF rest_;
    bool scrolling_ = false;
    bool replaying_ = false;
    bool pressedByTouch_ = false;
};

} // namespace

namespace vcl::display {

void SetUpTouch()
{
    // The toolkit warns of each point of a multi-finger touch that lands on no
    // window of its own (the page around the window): that is no fault, and the
    // page's console stays for what is.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.pointer.dispatch.warning=false"));
    qApp->installEventFilter(new TouchKeeper(qApp));
    SetUpInputMethod();
}

} // namespace vcl::display
