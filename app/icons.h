#pragma once
// The window's pictures, drawn with QPainter: the 16 by 16 and 32 by 32 image lists of the ribbon
// commands, the application button's picture, the help button and the logo.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QVector>

namespace kv::app {

// The image lists; every index holds a picture. Small and large indices of the commands:
// 2 export to Excel, 8 search, 17 the field set, 36 / 23 the OLAP run, 37 / 24 the chart,
// 38 / 25 the package import, 39 / 26 the skin list, 40 / 27 printing, 41 / 28 the export to PDF;
// 44 / 31 saving a view, 45 / 32 opening one, 46 / 33 the default view; 47 / 34 the analysis on a server,
// 48 / 35 the publication on it, 49 / 36 its settings.
const QVector<QIcon>& SmallImages();  // 16 by 16, at least 50 entries
const QVector<QIcon>& LargeImages();  // 32 by 32, at least 37 entries

QIcon SmallImage(int index);
QIcon LargeImage(int index);

QPixmap ApplicationButtonPicture(int size);  // round, for the ribbon's application button
QIcon HelpButtonIcon();
QIcon WindowIcon();
// 215 by 122, transparent, for a page of the background colour: its words in the project's green and
// slate where they are readable on it, otherwise in text.
QPixmap LogoPicture(const QColor& background, const QColor& text);

}  // namespace kv::app
