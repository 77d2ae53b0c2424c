// Every picture is drawn in a 32-unit square and scaled to its size, in one palette.
#include "app/icons.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/contrast.h"

namespace kv::app {
namespace {

// Paints the program's icons, application button and logo in code, so no image files are loaded
// here. An image index is turned into a Glyph by one of two mappings, render scales the painter so
// that 32 units fill the wanted size, and drawGlyph paints the shapes back to front with the
// shared helpers. The two icon lists are built once, on first use, and then handed out by
// reference. Drawing goes to QPixmap, so a QGuiApplication must exist before the first call.
const QColor kBlue(0x2f, 0x6d, 0xb5);
const QColor kGreen(0x3a, 0x8e, 0x3a);
const QColor kLime(0x8c, 0xc8, 0x4b);
const QColor kOrange(0xe8, 0x91, 0x2d);
const QColor kRed(0xc8, 0x45, 0x3c);
const QColor kGold(0xf2, 0xc2, 0x3a);
const QColor kSlate(0x4a, 0x55, 0x63);
const QColor kPaper(0xfb, 0xfc, 0xfd);

// The values serve only as names between the index mappings and drawGlyph; their order carries no
// meaning. A new glyph needs a case in drawGlyph and an entry in smallGlyph, largeGlyph or both,
// or it is never shown.
enum class Glyph {
    Document, Excel, Search, FieldSet, OlapRun, Chart, Import, Skins, Printer, Pdf, ViewSave, ViewOpen, ViewDefault,
    ServerAnalysis, ServerPublish, ServerSettings
};

// The width is in the painter's units, so inside a 32-unit drawing it shrinks and grows with the
// picture. Round caps and joins keep the corners soft at small sizes.
QPen outline(const QColor& c, double width = 1.4) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// y0 and y1 are painter coordinates, not fractions of the shape, so callers pass the top and
// bottom of what they fill. Outside that span the end colours simply continue.
QLinearGradient vertical(const QColor& top, const QColor& bottom, double y0, double y1) {
    QLinearGradient g(0, y0, 0, y1);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// The outline cuts the top right corner by the fold, and the flap is painted over the cut. For the
// rectangle (7, 3, 18, 26) the cut runs from (19, 3) to (25, 9). The rectangle must be wider and
// higher than 6 units.
void drawSheet(QPainter& p, const QRectF& r) {
    QPainterPath path;
    const double fold = 6;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(outline(kSlate, 1.2));
    p.setBrush(vertical(kPaper, QColor(0xe3, 0xe8, 0xee), r.top(), r.bottom()));
    p.drawPath(path);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    // The flap's path stays open: the fill closes it by itself, while the pen draws just the two
    // inner edges, the slanted one being there already from the sheet.
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor(0xcf, 0xd6, 0xdf));
    p.drawPath(corner);
}

// A server: a column store as a stack of three discs seen from the side.
void drawServer(QPainter& p, const QRectF& r) {
    // The rim is the height of the ellipse seen on top of a disc, held down by both the disc's
    // height and the width. A 16 by 22 server has discs of about 7.33 and a rim of min(3.3, 2.88)
    // = 2.88.
    const double disc = r.height() / 3.0, rim = std::min(disc * 0.45, r.width() * 0.18);
    // The lowest disc goes first, so that the rounded foot of each disc above covers part of the
    // lid below it. The other order would show the lids through the stack.
    for (int i = 2; i >= 0; --i) {
        const double top = r.top() + i * disc;
        QPainterPath side;
        side.moveTo(r.left(), top + rim / 2);
        side.lineTo(r.left(), top + disc);
        // The arc runs from the left edge through the bottom to the right edge. Its ellipse is
        // centred on the disc's lower line, so the foot of the lowest disc reaches half a rim
        // below the rectangle; callers must leave that room.
        side.arcTo(QRectF(r.left(), top + disc - rim / 2, r.width(), rim), 180, 180);
        side.lineTo(r.right(), top + rim / 2);
        side.closeSubpath();
        p.setPen(outline(kSlate.darker(120), 1.1));
        p.setBrush(vertical(QColor(0xc9, 0xd3, 0xde), QColor(0x8a, 0x98, 0xa8), top, top + disc));
        p.drawPath(side);
        p.setBrush(vertical(QColor(0xf2, 0xf5, 0xf8), QColor(0xc9, 0xd3, 0xde), top, top + rim));
        p.drawEllipse(QRectF(r.left(), top, r.width(), rim));
    }
}

// Size is half the width of the head; the whole arrow is 2.1 sizes high and its shaft 0.9 wide.
// With the tip at (23, 20) and size 5.5 it spans x from 17.5 to 28.5 and y from 8.45 to 20.
void drawArrowDown(QPainter& p, const QPointF& tip, double size, const QColor& c) {
    QPainterPath a;
    a.moveTo(tip);
    a.lineTo(tip.x() - size, tip.y() - size);
    a.lineTo(tip.x() - size * 0.45, tip.y() - size);
    a.lineTo(tip.x() - size * 0.45, tip.y() - size * 2.1);
    a.lineTo(tip.x() + size * 0.45, tip.y() - size * 2.1);
    a.lineTo(tip.x() + size * 0.45, tip.y() - size);
    a.lineTo(tip.x() + size, tip.y() - size);
    a.closeSubpath();
    p.setPen(outline(c.darker(140), 1.0));
    p.setBrush(vertical(c.lighter(130), c, tip.y() - size * 2.1, tip.y()));
    p.drawPath(a);
}

// A small pivot table: a header row and column in blue, the cells white; the views' pictures.
void drawPivotTable(QPainter& p, const QRectF& r) {
    p.setPen(outline(kSlate, 1.1));
    p.setBrush(kPaper);
    p.drawRect(r);
    // The header row and column each take 1/3.2 of their side, and the rest is split into three.
    // In a table 22 by 18 units the header row is 5.625 high, which leaves rows of 4.125.
    const double head = r.height() / 3.2, left = r.width() / 3.2;
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(kBlue.lighter(150), kBlue.lighter(115), r.top(), r.top() + head));
    // The header fills are set in by 0.6 so that they do not paint over the frame drawn before
    // them.
    p.drawRect(QRectF(r.left() + 0.6, r.top() + 0.6, r.width() - 1.2, head));
    p.setBrush(vertical(kBlue.lighter(170), kBlue.lighter(140), r.top(), r.bottom()));
    p.drawRect(QRectF(r.left() + 0.6, r.top() + head + 0.6, left, r.height() - head - 1.2));
    p.setPen(outline(QColor(0x9a, 0xa6, 0xb4), 0.8));
    for (int i = 1; i < 3; ++i) {
        const double y = r.top() + head + (r.height() - head) * i / 3;
        p.drawLine(QPointF(r.left() + 0.6, y), QPointF(r.right() - 0.6, y));
        const double x = r.left() + left + (r.width() - left) * i / 3;
        p.drawLine(QPointF(x, r.top() + 0.6), QPointF(x, r.bottom() - 0.6));
    }
}

// Coordinates are in the 32-unit square, and later shapes cover earlier ones, so the order of the
// calls is part of each picture. The helpers leave their own pen and brush on the painter; a case
// must set both again before drawing anything of its own after them.
void drawGlyph(QPainter& p, Glyph glyph) {
    switch (glyph) {
    case Glyph::Document: {
        drawSheet(p, QRectF(7, 3, 18, 26));
        p.setPen(outline(QColor(0x9a, 0xa6, 0xb4), 1.4));
        for (double y : {12.0, 16.0, 20.0, 24.0}) p.drawLine(QPointF(11, y), QPointF(21, y));
        break;
    }
    case Glyph::Excel: {
        drawSheet(p, QRectF(9, 3, 20, 26));
        p.setPen(outline(QColor(0x9f, 0xb8, 0x9f), 1.0));
        // The grid lines begin at x = 17, where the badge (2 + 15) ends; the part of the sheet to
        // the left is hidden by it.
        for (double y : {11.0, 16.0, 21.0}) p.drawLine(QPointF(17, y), QPointF(27, y));
        p.drawLine(QPointF(22, 9), QPointF(22, 26));
        QRectF badge(2, 8, 15, 15);
        p.setPen(outline(kGreen.darker(150), 1.0));
        p.setBrush(vertical(kGreen.lighter(125), kGreen.darker(115), badge.top(), badge.bottom()));
        p.drawRoundedRect(badge, 2.5, 2.5);
        p.setPen(outline(Qt::white, 2.4));
        p.drawLine(QPointF(6, 11.5), QPointF(13, 19.5));
        p.drawLine(QPointF(13, 11.5), QPointF(6, 19.5));
        break;
    }
    case Glyph::Search: {
        p.setPen(QPen(kSlate, 5, Qt::SolidLine, Qt::RoundCap));
        // The handle comes before the lens, whose fill and thick rim then cover its inner end.
        p.drawLine(QPointF(19.5, 19.5), QPointF(27.5, 27.5));
        QRadialGradient glass(11, 10, 12);
        glass.setColorAt(0, QColor(0xe8, 0xf3, 0xff));
        glass.setColorAt(1, QColor(0x9c, 0xc4, 0xea));
        p.setPen(outline(kBlue.darker(120), 2.6));
        p.setBrush(glass);
        p.drawEllipse(QPointF(13, 13), 9, 9);
        p.setPen(outline(QColor(255, 255, 255, 200), 1.6));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from the right. This
        // one goes from 100 to 180 degrees, a highlight at the upper left of the glass.
        p.drawArc(QRectF(8, 8, 10, 10), 100 * 16, 80 * 16);
        break;
    }
    case Glyph::FieldSet: {
        const QColor colours[] = {kBlue, kGreen, kOrange, kBlue.lighter(130)};
        for (int i = 0; i < 4; ++i) {
            QRectF row(3, 4 + i * 6.5, 18, 5);
            p.setPen(outline(colours[i].darker(140), 1.0));
            p.setBrush(vertical(colours[i].lighter(140), colours[i], row.top(), row.bottom()));
            p.drawRoundedRect(row, 1.5, 1.5);
        }
        // the eye: show or hide
        QPainterPath eye;
        // Two curves meet at the corners (17, 24) and (30, 24). A quadratic curve rises only
        // halfway to its control point, so controls at 15.5 and 32.5 give an eye from 19.75 to
        // 28.25.
        eye.moveTo(17, 24);
        eye.quadTo(23.5, 15.5, 30, 24);
        eye.quadTo(23.5, 32.5, 17, 24);
        p.setPen(outline(kSlate, 1.4));
        p.setBrush(kPaper);
        p.drawPath(eye);
        p.setBrush(kSlate);
        p.drawEllipse(QPointF(23.5, 24), 2.6, 2.6);
        break;
    }
    case Glyph::OlapRun: {
        // the OLAP cube
        const QPointF top(14, 3), right(25, 8.5), front(14, 14), left(3, 8.5);
        // The lower points are the upper ones moved down by 13, which keeps the side edges
        // upright. The three faces share these points, so moving one corner means moving its
        // partner too.
        const QPointF dropLeft(3, 21.5), dropFront(14, 27), dropRight(25, 21.5);
        QPainterPath lid;
        lid.moveTo(top);
        lid.lineTo(right);
        lid.lineTo(front);
        lid.lineTo(left);
        lid.closeSubpath();
        QPainterPath side1;
        side1.moveTo(left);
        side1.lineTo(front);
        side1.lineTo(dropFront);
        side1.lineTo(dropLeft);
        side1.closeSubpath();
        QPainterPath side2;
        side2.moveTo(front);
        side2.lineTo(right);
        side2.lineTo(dropRight);
        side2.lineTo(dropFront);
        side2.closeSubpath();
        p.setPen(outline(kBlue.darker(160), 1.1));
        p.setBrush(kBlue.lighter(165));
        p.drawPath(lid);
        p.setBrush(kBlue.lighter(115));
        p.drawPath(side1);
        p.setBrush(kBlue.darker(115));
        p.drawPath(side2);
        p.setPen(outline(QColor(255, 255, 255, 150), 0.9));
        // The lines halve each visible side: x = 8.5 is midway between 3 and 14, where the upper
        // edge is at 11.25 and the lower one 13 further down, at 24.25. The slanted pair starts
        // 6.5 below the upper edge.
        p.drawLine(QPointF(8.5, 11.25), QPointF(8.5, 24.25));
        p.drawLine(QPointF(19.5, 11.25), QPointF(19.5, 24.25));
        p.drawLine(QPointF(3, 15), QPointF(14, 20.5));
        p.drawLine(QPointF(14, 20.5), QPointF(25, 15));
        // the run: a green play mark
        QRectF badge(17, 17, 14, 14);
        p.setPen(outline(kGreen.darker(150), 1.0));
        p.setBrush(vertical(kLime, kGreen, badge.top(), badge.bottom()));
        p.drawEllipse(badge);
        QPainterPath play;
        // The triangle's centre of mass lies at x = (22 + 27.5 + 22) / 3, about 23.8, so it looks
        // centred in the badge, whose middle is 24.
        play.moveTo(22, 20.5);
        play.lineTo(27.5, 24);
        play.lineTo(22, 27.5);
        play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(play);
        break;
    }
    case Glyph::Chart: {
        p.setPen(outline(kSlate, 1.6));
        p.drawLine(QPointF(3, 4), QPointF(3, 28));
        p.drawLine(QPointF(3, 28), QPointF(29, 28));
        const double heights[] = {9, 15, 11, 20};
        const QColor colours[] = {kBlue, kGreen, kOrange, kRed};
        for (int i = 0; i < 4; ++i) {
            // Bars are measured up from y = 27, one unit above the axis, so a taller value gives a
            // smaller top: 20 starts at 7. A step of 6 and a width of 4.6 leave gaps of 1.4.
            QRectF bar(6 + i * 6, 27 - heights[i], 4.6, heights[i]);
            p.setPen(outline(colours[i].darker(140), 0.9));
            p.setBrush(vertical(colours[i].lighter(135), colours[i], bar.top(), bar.bottom()));
            p.drawRect(bar);
        }
        break;
    }
    case Glyph::Import: {
        // a tray receiving the packages
        QPainterPath tray;
        tray.moveTo(3, 19);
        tray.lineTo(9, 19);
        tray.lineTo(11, 23);
        tray.lineTo(21, 23);
        tray.lineTo(23, 19);
        tray.lineTo(29, 19);
        tray.lineTo(29, 29);
        tray.lineTo(3, 29);
        tray.closeSubpath();
        p.setPen(outline(kSlate.darker(120), 1.2));
        p.setBrush(vertical(QColor(0xb7, 0xc2, 0xcf), QColor(0x7d, 0x8b, 0x9b), 19, 29));
        p.drawPath(tray);
        drawSheet(p, QRectF(6, 2, 12, 15));
        p.setPen(outline(QColor(0x9a, 0xa6, 0xb4), 1.0));
        for (double y : {8.0, 11.0, 14.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
        // The tip ends at y = 20, one unit below the tray's rim at 19, so the arrow must come
        // after the tray to be seen reaching into it.
        drawArrowDown(p, QPointF(23, 20), 5.5, kGreen);
        break;
    }
    case Glyph::Printer: {
        // the sheet coming out of the top, the body, the printed sheet in front
        p.setPen(outline(kSlate, 1.1));
        p.setBrush(kPaper);
        // The body starts at 11 and covers the lower edge of this sheet, which ends at 12; the
        // front sheet is painted after the body and hangs out below it.
        p.drawRect(QRectF(9, 3, 14, 9));
        QRectF body(3, 11, 26, 12);
        p.setPen(outline(kSlate.darker(130), 1.2));
        p.setBrush(vertical(QColor(0xc9, 0xd1, 0xdb), QColor(0x86, 0x93, 0xa3), body.top(), body.bottom()));
        p.drawRoundedRect(body, 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kLime);
        p.drawEllipse(QPointF(24.5, 15), 1.6, 1.6);
        p.setPen(outline(kSlate, 1.1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(8, 19, 16, 10));
        p.setPen(outline(QColor(0x9a, 0xa6, 0xb4), 1.0));
        for (double y : {22.5, 25.5}) p.drawLine(QPointF(11, y), QPointF(21, y));
        break;
    }
    case Glyph::Pdf: {
        drawSheet(p, QRectF(8, 3, 20, 26));
        p.setPen(outline(QColor(0x9a, 0xa6, 0xb4), 1.0));
        for (double y : {10.0, 14.0}) p.drawLine(QPointF(12, y), QPointF(24, y));
        QRectF badge(2, 16, 22, 11);
        p.setPen(outline(kRed.darker(150), 1.0));
        p.setBrush(vertical(kRed.lighter(125), kRed.darker(110), badge.top(), badge.bottom()));
        p.drawRoundedRect(badge, 2, 2);
        QFont font(QStringLiteral("DejaVu Sans"));
        // The size is in the painter's units, so the letters scale with the badge: in a 16-pixel
        // picture they are 4 high. A point size would depend on the screen's resolution instead.
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case Glyph::Skins: {
        QPainterPath board;
        board.addEllipse(QRectF(2.5, 5, 27, 22));
        QPainterPath hole;
        hole.addEllipse(QRectF(18, 18, 5.5, 5));
        p.setPen(outline(QColor(0x8a, 0x64, 0x3c), 1.2));
        p.setBrush(vertical(QColor(0xf3, 0xd9, 0xb1), QColor(0xd9, 0xb0, 0x79), 5, 27));
        // The thumb hole is cut out of the shape, not painted over, so whatever lies behind the
        // icon shows through it.
        p.drawPath(board.subtracted(hole));
        const QPointF spots[] = {{9, 11}, {15.5, 9}, {22, 11.5}, {8.5, 18.5}};
        const QColor colours[] = {kRed, kGold, kGreen, kBlue};
        for (int i = 0; i < 4; ++i) {
            p.setPen(outline(colours[i].darker(150), 0.8));
            p.setBrush(colours[i]);
            p.drawEllipse(spots[i], 2.9, 2.9);
        }
        break;
    }
    case Glyph::ViewSave: {
        // the table kept: a green arrow down into a tray
        drawPivotTable(p, QRectF(2, 2, 22, 18));
        p.setPen(outline(kSlate.darker(120), 1.2));
        p.setBrush(vertical(QColor(0xb7, 0xc2, 0xcf), QColor(0x7d, 0x8b, 0x9b), 23, 30));
        p.drawRoundedRect(QRectF(14, 23, 16, 7), 1.5, 1.5);
        // With its tip at 27 and a height of 10.5 the arrow starts at 16.5, over the table's lower
        // edge, and ends inside the tray, so it joins the two and is drawn last.
        drawArrowDown(p, QPointF(22, 27), 5, kGreen);
        break;
    }
    case Glyph::ViewOpen: {
        // the table taken out of a folder
        QPainterPath folder;
        folder.moveTo(2, 12);
        folder.lineTo(10, 12);
        folder.lineTo(12, 14.5);
        folder.lineTo(30, 14.5);
        folder.lineTo(30, 29);
        folder.lineTo(2, 29);
        folder.closeSubpath();
        p.setPen(outline(QColor(0x9c, 0x74, 0x1e), 1.2));
        p.setBrush(vertical(kGold.lighter(120), kGold.darker(110), 12, 29));
        p.drawPath(folder);
        // The table goes between the back of the folder and its front flap; the flap begins at y =
        // 18, where the table ends, and makes it look as if it stood inside.
        drawPivotTable(p, QRectF(8, 2, 20, 16));
        QPainterPath front;
        front.moveTo(2, 29);
        front.lineTo(6, 18);
        front.lineTo(31, 18);
        front.lineTo(29, 29);
        front.closeSubpath();
        p.setPen(outline(QColor(0x9c, 0x74, 0x1e), 1.2));
        p.setBrush(vertical(kGold.lighter(135), kGold, 18, 29));
        p.drawPath(front);
        break;
    }
    case Glyph::ServerAnalysis: {
        // the analysis on a server: the server behind the pivot table
        drawServer(p, QRectF(14, 2, 16, 22));
        drawPivotTable(p, QRectF(2, 12, 20, 17));
        break;
    }
    case Glyph::ServerPublish: {
        // the company's figures going up to the server: a green arrow up
        drawServer(p, QRectF(12, 2, 18, 26));
        p.save();
        // The arrow is drawn with its tip at the origin, so after the half turn the tip stays at
        // (8, 16) and the shaft hangs down to 28.6. The save and restore keep the turned
        // coordinates from reaching later drawing.
        p.translate(8, 16);
        p.rotate(180);
        drawArrowDown(p, QPointF(0, 0), 6, kGreen);
        p.restore();
        break;
    }
    case Glyph::ServerSettings: {
        // the server's settings: a server with a slider under it
        drawServer(p, QRectF(6, 2, 20, 20));
        p.setPen(outline(kSlate, 2.0));
        p.drawLine(QPointF(4, 27), QPointF(28, 27));
        p.setPen(outline(kBlue.darker(130), 1.0));
        p.setBrush(vertical(kBlue.lighter(140), kBlue, 23, 31));
        // The knob spans 23 to 31, centred on the slider's line at 27, and is painted after the
        // line to cover it.
        p.drawRoundedRect(QRectF(17, 23, 5, 8), 1.5, 1.5);
        break;
    }
    case Glyph::ViewDefault: {
        // the table turned back: a round arrow
        drawPivotTable(p, QRectF(2, 2, 20, 16));
        p.setPen(outline(kGreen.darker(120), 2.4));
        p.setBrush(Qt::NoBrush);
        // The arc starts at the top and goes counter-clockwise through 270 degrees to the right
        // side, leaving the upper right quarter open. The head below sits at the start of the arc,
        // near (20.5, 13), and points right, into the gap.
        p.drawArc(QRectF(13, 13, 15, 15), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(20.5, 9.5);
        head.lineTo(25.5, 13.5);
        head.lineTo(20, 17);
        head.closeSubpath();
        p.setPen(outline(kGreen.darker(120), 1.0));
        p.setBrush(kGreen);
        p.drawPath(head);
        break;
    }
    }
}

// A transparent picture of the given size, drawn at twice the size so it stays sharp on high-density screens.
QPixmap canvas(QSize size) {
    // The pixmap holds size times 2 pixels, but its ratio makes painters on it work in the size
    // asked for: a 16-unit canvas has 32 by 32 pixels. Without the fill its contents would be
    // undefined.
    const qreal dpr = 2.0;
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap render(Glyph glyph, int size) {
    QPixmap pixmap = canvas(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 the scale is 0.5, and the canvas ratio of 2 brings one drawing unit back to
    // exactly one pixel.
    p.scale(size / 32.0, size / 32.0);
    drawGlyph(p, glyph);
    return pixmap;
}

// The numbers are image positions that callers use, and they differ from those of largeGlyph: 36
// is OlapRun here but ServerSettings there. From OlapRun on, a small index is the large one plus
// 13. An index without an entry gets the plain document.
Glyph smallGlyph(int index) {
    switch (index) {
    case 2: return Glyph::Excel;
    case 8: return Glyph::Search;
    case 17: return Glyph::FieldSet;
    case 36: return Glyph::OlapRun;
    case 37: return Glyph::Chart;
    case 38: return Glyph::Import;
    case 39: return Glyph::Skins;
    case 40: return Glyph::Printer;
    case 41: return Glyph::Pdf;
    case 44: return Glyph::ViewSave;
    case 45: return Glyph::ViewOpen;
    case 46: return Glyph::ViewDefault;
    case 47: return Glyph::ServerAnalysis;
    case 48: return Glyph::ServerPublish;
    case 49: return Glyph::ServerSettings;
    default: return Glyph::Document;
    }
}

Glyph largeGlyph(int index) {
    switch (index) {
    case 2: return Glyph::Excel;
    case 8: return Glyph::Search;
    case 17: return Glyph::FieldSet;
    case 23: return Glyph::OlapRun;
    case 24: return Glyph::Chart;
    case 25: return Glyph::Import;
    case 26: return Glyph::Skins;
    case 27: return Glyph::Printer;
    case 28: return Glyph::Pdf;
    case 31: return Glyph::ViewSave;
    case 32: return Glyph::ViewOpen;
    case 33: return Glyph::ViewDefault;
    case 34: return Glyph::ServerAnalysis;
    case 35: return Glyph::ServerPublish;
    case 36: return Glyph::ServerSettings;
    default: return Glyph::Document;
    }
}

// A 32-unit icon also carries a 16-unit picture drawn for that size, so a small use of a large
// image need not shrink the big one.
QVector<QIcon> makeList(int count, int size, Glyph (*glyphOf)(int)) {
    QVector<QIcon> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QIcon icon(render(glyphOf(i), size));
        if (size == 32) icon.addPixmap(render(glyphOf(i), 16));
        list.append(icon);
    }
    return list;
}

}  // namespace

const QVector<QIcon>& SmallImages() {
    // The count must stay above the highest index in smallGlyph, now 49; an entry beyond it would
    // never be drawn, and SmallImage would answer with image 0.
    static const QVector<QIcon> list = makeList(50, 16, smallGlyph);
    return list;
}

const QVector<QIcon>& LargeImages() {
    // Here the highest index in largeGlyph is 36, hence 37 images; the count has to grow with the
    // mapping.
    static const QVector<QIcon> list = makeList(37, 32, largeGlyph);
    return list;
}

// An index outside the list, such as -1 or 50, gives image 0, the plain document, so callers
// always get a picture.
QIcon SmallImage(int index) {
    const auto& list = SmallImages();
    return index >= 0 && index < list.size() ? list[index] : list[0];
}

QIcon LargeImage(int index) {
    const auto& list = LargeImages();
    return index >= 0 && index < list.size() ? list[index] : list[0];
}

QPixmap ApplicationButtonPicture(int size) {
    QPixmap pixmap = canvas(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // The gradient's centre lies at y = 10, above the orb's own centre at 16, which makes the
    // light seem to fall from above.
    QRadialGradient orb(16, 10, 20);
    orb.setColorAt(0, QColor(0x9f, 0xd8, 0x6f));
    orb.setColorAt(0.55, kGreen);
    orb.setColorAt(1, kGreen.darker(170));
    p.setPen(outline(kGreen.darker(200), 1.0));
    p.setBrush(orb);
    p.drawEllipse(QRectF(1, 1, 30, 30));
    // three rising columns: the analysis
    const double heights[] = {7, 11, 15};
    for (int i = 0; i < 3; ++i) {
        // The columns stand on y = 23 with their tops at 16, 12 and 8. They run from x = 8.5 to
        // 23.5 and are thus centred on the orb.
        QRectF bar(8.5 + i * 5.5, 23 - heights[i], 4, heights[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawRoundedRect(bar, 1, 1);
    }
    QLinearGradient shine(0, 1, 0, 16);
    shine.setColorAt(0, QColor(255, 255, 255, 150));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    // The shine goes over the columns too and fades out towards y = 16. It has no outline because
    // the pen is still off from the loop.
    p.setBrush(shine);
    p.drawEllipse(QRectF(5, 2, 22, 13));
    return pixmap;
}

QIcon HelpButtonIcon() {
    QPixmap pixmap = canvas(QSize(16, 16));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(outline(kBlue.darker(140), 1.0));
    p.setBrush(vertical(kBlue.lighter(140), kBlue, 1, 15));
    // These coordinates are in the 16-unit canvas itself; unlike the glyphs, this picture is not
    // scaled from 32 units.
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QFont font;
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
    return QIcon(pixmap);
}

QIcon WindowIcon() {
    QIcon icon;
    // Each size is drawn anew from the shapes instead of being stretched from one picture.
    for (int size : {16, 32, 48, 64}) icon.addPixmap(ApplicationButtonPicture(size));
    return icon;
}

QPixmap LogoPicture(const QColor& background, const QColor& text) {
    QPixmap pixmap = canvas(QSize(215, 122));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // the mark: the application's orb, larger
    p.drawPixmap(QRectF(8, 14, 64, 64), ApplicationButtonPicture(64), QRectF(0, 0, 128, 128));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    // The inner call prepares the fallback of the outer one: dark green is preferred, then light
    // green, and the given text colour comes last.
    p.setPen(ReadableOr(kGreen.darker(150), background, ReadableOr(kGreen.lighter(130), background, text)));
    p.drawText(QRectF(80, 18, 135, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kalvera"));

    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(ReadableOr(kSlate, background, text));
    p.drawText(QRectF(82, 56, 133, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("OLAP-анализ продаж"));

    // a thin rising line under the words
    QPainterPath line;
    // The second curve starts where the first ends, at (130, 100), so the line has no break. The
    // dot drawn later is centred on its end point, (205, 86); moving the one means moving the
    // other.
    line.moveTo(10, 108);
    line.cubicTo(60, 104, 90, 114, 130, 100);
    line.cubicTo(160, 92, 185, 97, 205, 86);
    p.setPen(QPen(kOrange, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(205, 86), 4, 4);
    return pixmap;
}

}  // namespace kv::app
