/*
 * Turns a left-button drag on the bar into heights for the widget below and passes them to a
 * callback, which does the resizing.
 */
#include "app/splitterbar.h"

#include <algorithm>

#include <QMouseEvent>

namespace kv::app {

SplitterBar::SplitterBar(QWidget* below, std::function<void(int)> resize, QWidget* parent)
    : QFrame(parent), below_(below), resize_(std::move(resize)) {
    setFixedHeight(4);
    setCursor(Qt::SplitVCursor);
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
    startY_ = event->globalPosition().y();
    startHeight_ = below_->height();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Dragging up makes y smaller: from height 200, 50 pixels up ask for 250. Global coordinates
    // are used because the bar may itself move during the drag.
    const int height = startHeight_ - static_cast<int>(event->globalPosition().y() - startY_);
    resize_(std::max(30, height));
}

}  // namespace kv::app
