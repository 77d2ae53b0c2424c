#pragma once
// The 4-pixel bar above the chart area: dragging it asks for another height of the chart area, which the
// window grants within what leaves the grid its room.

#include <functional>

#include <QFrame>

namespace kv::app {

class SplitterBar : public QFrame {
public:
    // resize: asked for the height the drag gives the area below (at least 30 pixels)
    SplitterBar(QWidget* below, std::function<void(int height)> resize, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* below_;
    std::function<void(int)> resize_;
    double startY_ = 0;
    int startHeight_ = 0;
};

}  // namespace kv::app
