#pragma once
// A text panel of the status bar "Info": a label that shows as much of its text as fits, cut with "…",
// and gives the whole text as its tooltip when it is cut, followed by what the text means when it was
// given a description. A panel of a fixed width can be made wide
// enough for a sample text (an import date with its time) in whatever font and frame the skin gives it.

#include <QLabel>
#include <QString>

namespace kv::app {

class StatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);

    // A fixed width: designWidth, or wider when the sample text needs more (measured again whenever
    // the font or the style changes).
    void setFixedWidthFor(int designWidth, const QString& sample);
    // The text is wider than the panel can show.
    bool isCut() const;
    // A sentence on what the text shows, in the tooltip; empty for none.
    void setDescription(const QString& description) { description_ = description; }
    // The tooltip: the whole text when it is cut, then the description.
    QString toolTipText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect textRect() const;
    void fitWidth();

    int designWidth_ = -1;  // -1: the width is not fixed by setFixedWidthFor
    QString sample_;
    QString description_;
};

}  // namespace kv::app
