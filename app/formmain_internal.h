#pragma once
// What the files of the main window share: its fixed texts, the conversions of the core's texts and paths
// at the window's edge, and whether the platform has a screen.

#include <string>
#include <string_view>

#include <QGuiApplication>
#include <QString>

#include "store/text1251.h"

namespace kv::app {

inline const QString kTitle = QStringLiteral("Тальвеко");
inline const QString kInvalidDate = QStringLiteral("Ошибка ввода даты");
inline const QString kFileErrorCaption = QStringLiteral("Ошибка файла");
constexpr const char* kHelpAddressKey = "СайтРазработчика";
// The user guide beside the program: the help button's address unless the settings give another.
constexpr const char* kGuideFile = "Kalvera.html";
constexpr int kRunDelayMs = 10;
constexpr int kViewMessageMs = 6000;  // how long the status bar says that a view was saved or opened
// What the totals line of the status bar counts, in its tooltip.
inline const QString kTotalsMeaning = QStringLiteral(
    "Выручка и себестоимость этой строки — только по товарам типа «Прочее» (себестоимость — по продажам с "
    "выручкой) и всегда в рублях, а общий итог таблицы считает все движения периода.");

// A text of the core (Windows-1251) for the window, and back.
inline QString qU(std::string_view text1251) { return QString::fromStdString(U(text1251)); }
inline std::string qW(const QString& text) { return W(text.toStdString()); }
// A path as the core takes it: UTF-8 on every system (the local 8-bit code page of Windows would lose
// the Cyrillic names).
inline std::string corePath(const QString& path) { return path.toStdString(); }

// A window text may mark its line breaks with a carriage return alone.
inline QString messageLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

inline bool onScreenlessPlatform() {
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

}  // namespace kv::app
