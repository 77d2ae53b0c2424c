/*
 * Measures text widths in a normal and a bold font. The constructor fills a table of advances for
 * each byte value in both fonts, and the byte-string width adds entries from it, while the QString
 * width asks the font metrics directly.
 */
#include "app/pivot/textmeter.h"

#include <cmath>

#include "store/text1251.h"

namespace kv::app {
namespace {

QFont bolded(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

QString toQt(const std::string& text) {
    // A single byte of 0x80 or more sends the whole text through the conversion; below that the
    // Latin-1 and Windows-1251 codes agree.
    for (unsigned char c : text)
        if (c >= 0x80) return QString::fromStdString(U(text));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

TextMeter::TextMeter(const QFont& font) : metrics_{QFontMetricsF(font), QFontMetricsF(bolded(font))} {
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const QString ch = toQt(std::string(1, byte));
        // The flag serves as the index: 0 is the normal font, 1 the bold one.
        for (int bold = 0; bold < 2; ++bold) advance_[bold][c] = metrics_[bold].horizontalAdvance(ch);
    }
}

int TextMeter::width(const std::string& text1251, bool bold) const {
    qreal w = 0;
    // The unsigned type matters: a signed char would give a negative index for Cyrillic letters.
    for (unsigned char c : text1251) w += advance_[bold][c];
    return static_cast<int>(std::ceil(w)) + 1;  // one pixel for rounding
}

int TextMeter::width(const QString& text, bool bold) const {
    return static_cast<int>(std::ceil(metrics_[bold].horizontalAdvance(text))) + 1;
}

}  // namespace kv::app
