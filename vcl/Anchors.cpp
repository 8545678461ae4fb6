/*
 * Moves and stretches controls when their parent is resized, computing from the geometry recorded
 * at the start rather than the last placement, so rounding does not build up. add() records the
 * control with its parent's size and starts watching the parent; resize events then lead to
 * place(). add() must therefore run while both still have their designed sizes.
 */
#include "vcl/Anchors.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace vcl {

void Anchors::add(QWidget *control, bool left, bool top, bool right, bool bottom)
{
    QWidget *parent = control->parentWidget();
    if (!parent)
        return;
    anchored_.push_back({control, left, top, right, bottom, control->geometry(), parent->size()});
    // Qt keeps one installation of a filter per object, so several controls in one parent still
    // give one call per resize.
    parent->installEventFilter(this);
}

bool Anchors::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        place(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

// Each anchored control keeps its distance to the edges it is anchored to; along
// an axis with neither edge it keeps its centre in proportion.
void Anchors::place(QWidget *parent)
{
    const QSize now = parent->size();
    for (const Anchored &a : anchored_) {
        // The list is shared by all watched parents, and a deleted control's pointer reads as
        // null.
        if (!a.control || a.control->parentWidget() != parent)
            continue;
        auto axis = [](bool nearEdge, bool farEdge, int pos, int length, int designedParent, int parentNow) {
            const int farGap = designedParent - (pos + length);
            if (nearEdge && farEdge)
                return std::pair{pos, std::max(0, parentNow - pos - farGap)};
            if (farEdge)
                return std::pair{parentNow - farGap - length, length};
            if (nearEdge)
                return std::pair{pos, length};
            // In a parent grown from 200 to 300, a control 20 long at 40 has its centre moved from
            // 50 to 75 and starts at 65.
            const int centre = designedParent > 0 ? (pos + length / 2) * parentNow / designedParent : pos;
            return std::pair{centre - length / 2, length};
        };
        const auto [x, w] =
            axis(a.left, a.right, a.designed.x(), a.designed.width(), a.parentSize.width(), now.width());
        const auto [y, h] =
            axis(a.top, a.bottom, a.designed.y(), a.designed.height(), a.parentSize.height(), now.height());
        a.control->setGeometry(x, y, w, h);
    }
}

} // namespace vcl
