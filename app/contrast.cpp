/*
 * Measures the contrast of two colours from their luminance and uses the ratio to shift a grey, or
 * to choose between two colours, for a text on a given background.
 */
#include "app/contrast.h"

#include <algorithm>
#include <cmath>

namespace kv::app {
namespace {

// Relative luminance of an sRGB colour.
double Luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableGrey(const QColor& grey, const QColor& background, double ratio) {
    const bool darker = Luminance(background) > 0.18;  // the middle grey: text goes to the far side of it
    int level = qGray(grey.rgb());
    // Moves one level at a time, so the first grey that passes is the nearest on that side: 128 on
    // white ends at 118. Level 0 or 255 ends the loop whatever the ratio.
    for (;;) {
        const QColor candidate(level, level, level);
        if (ContrastRatio(candidate, background) >= ratio || level == 0 || level == 255) return candidate;
        level = std::clamp(level + (darker ? -1 : 1), 0, 255);
    }
}

QColor ReadableOr(const QColor& wanted, const QColor& background, const QColor& fallback, double ratio) {
    return ContrastRatio(wanted, background) >= ratio ? wanted : fallback;
}

}  // namespace kv::app
