#pragma once
// The memo's scroll bar is as tall as the list, and Qt fills a gradient 96 device rows
// tall or taller (the groove's, the slider's) on worker threads, which the first paint
// has to start: about a millisecond, many times the fills themselves. Painted in
// bands lower than that, each within the clip the paint already has, the same pixels
// are filled on this thread.

#include <QScrollBar>

namespace vcl {

class ListScrollBar final : public QScrollBar {
public:
    ListScrollBar() : QScrollBar(Qt::Vertical) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vcl
