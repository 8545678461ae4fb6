#pragma once
// Anchors: a control keeps its distances to the edges of its parent it is
// anchored to when the parent is resized.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <vector>

class QWidget;

namespace vcl {

// One a form, for all its anchored controls.
class Anchors final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Anchors `control` to the named edges of its parent, as it stands now.
    void add(QWidget *control, bool left, bool top, bool right, bool bottom);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Anchored {
        QPointer<QWidget> control;
        bool left, top, right, bottom;
        QRect designed;   // geometry at load time
        QSize parentSize; // the parent's size at load time
    };

    void place(QWidget *parent);

    std::vector<Anchored> anchored_;
};

} // namespace vcl
