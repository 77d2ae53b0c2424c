/*
 * A label that paints its text shortened to fit and offers the full text and a description as its
 * tooltip. Painting, the test for cut text and the width calculation all measure against textRect,
 * so they must keep sharing it. Once a sample is set, font and style changes lead back to
 * fitWidth.
 */
#include "app/statuspanel.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace kv::app {

StatusPanel::StatusPanel(QWidget* parent) : QLabel(parent) {}

void StatusPanel::setFixedWidthFor(int designWidth, const QString& sample) {
    designWidth_ = designWidth;
    sample_ = sample;
    fitWidth();
}

void StatusPanel::fitWidth() {
    if (designWidth_ < 0) return;
    ensurePolished();  // the skin's padding and frame are known only once the style sheet is applied
    // What frame, padding and margin take from the width, whatever the width is now.
    const int chrome = width() - textRect().width();
    const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(sample_)));
    // With a design width of 80, a sample 95.3 wide and 8 of chrome, this is max(80, 96 + 8 + 2) =
    // 106.
    setFixedWidth(std::max(designWidth_, text + chrome + 2));
}

QRect StatusPanel::textRect() const { return contentsRect().adjusted(margin(), margin(), -margin(), -margin()); }

bool StatusPanel::isCut() const { return QFontMetricsF(font()).horizontalAdvance(text()) > textRect().width(); }

void StatusPanel::paintEvent(QPaintEvent*) {
    // as QLabel draws a plain text, cut at the right with "…" when the panel is too narrow
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = textRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

QString StatusPanel::toolTipText() const {
    QStringList parts;
    if (isCut()) parts << text();
    if (!description_.isEmpty()) parts << description_;
    return parts.join(QStringLiteral("\n\n"));
}

bool StatusPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipText();
        if (!tip.isEmpty()) QToolTip::showText(help->globalPos(), tip, this);
        else QToolTip::hideText();
        // Handled even without a tip, so QLabel does not show one of its own.
        return true;
    }
    return QLabel::event(event);
}

void StatusPanel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitWidth();
}

}  // namespace kv::app
