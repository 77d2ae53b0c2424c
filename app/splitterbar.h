#pragma once
// The 4-pixel bar above the chart area: dragging it changes the chart area's height.

#include <QFrame>

namespace kv::app {

class SplitterBar : public QFrame {
public:
    SplitterBar(QWidget* below, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* below_;
    double startY_ = 0;
    int startHeight_ = 0;
};

}  // namespace kv::app
