#pragma once
// How readable a colour is on another: the contrast ratio of the Web Content Accessibility Guidelines
// (WCAG 2), and the colours the window picks with it so that every skin gives readable texts.

#include <QColor>

namespace kv::app {

// What a text needs on its background: normal text, and large text, hints and placeholders.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kHintContrast = 3.0;
// A grey text that must not read as disabled (the period editors' values).
inline constexpr double kEditableContrast = 7.0;

// The WCAG 2 contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The grey nearest to grey that has the ratio against background: darker on a light background, lighter
// on a dark one (the log window's and the period editors' grey text).
QColor ReadableGrey(const QColor& grey, const QColor& background, double ratio = kTextContrast);

// wanted when it has the ratio against background, otherwise fallback.
QColor ReadableOr(const QColor& wanted, const QColor& background, const QColor& fallback,
                  double ratio = kTextContrast);

}  // namespace kv::app
