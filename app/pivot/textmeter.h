#pragma once
// How wide texts are in the grid's fonts, rounded up. A Windows-1251 text is measured as the sum of its
// characters' advances, from a table of all 256, so that fitting to every cell and label of a large
// result stays quick; kerning only ever narrows a text, so the sum does not fall short of it.

#include <string>

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace kv::app {

// Windows-1251 text for drawing; ASCII (numbers, margins) without a conversion.
QString toQt(const std::string& text);

class TextMeter {
public:
    explicit TextMeter(const QFont& font);
    int width(const std::string& text1251, bool bold) const;
    int width(const QString& text, bool bold) const;

private:
    QFontMetricsF metrics_[2];
    qreal advance_[2][256];
};

}  // namespace kv::app
