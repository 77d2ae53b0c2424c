// The skins of the main window: the skin list, applying a skin to the whole program, and the pages'
// colours that follow it (FormShow).
#include "app/formmain.h"

#include "app/contrast.h"
#include "app/pivot/pivotgrid.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/contrast.h"
#include "app/formmain_internal.h"
#include "app/icons.h"
#include "app/ribbon.h"

namespace kv::app {

void TFormMain::FormShow() {
    QColor colour = Ribbon->formColor();
    if (!colour.isValid()) colour = currentSkin_.ribbon;
    pagesColor_ = colour;
    const QString name = colour.name();
    PanelJourn->setStyleSheet(QStringLiteral("#PanelJourn { background-color: %1; }").arg(name));
    PanelSpr->setStyleSheet(QStringLiteral("#PanelSpr { background-color: %1; }").arg(name));
    // the log window's grey text, and the logo's words, readable on the pages' colour
    const QColor grey = ReadableGrey(QColor(0x80, 0x80, 0x80), colour);
    Memo->setStyleSheet(QStringLiteral("QPlainTextEdit#Memo { background-color: %1; color: %2; }").arg(name, grey.name()));
    ImageLogo->setPixmap(LogoPicture(colour, palette().color(QPalette::WindowText)));
    // the hint takes the skin's text colour, which the pages' own style sheet does not pass on to it
    GridHint->setStyleSheet(QStringLiteral("QLabel#GridHint { font-size: 10pt; color: %1; }")
                                .arg(currentSkin_.palette.color(QPalette::WindowText).name()));
}

QStringList TFormMain::skinNames() const { return skinPackage_ ? skinPackage_->names() : QStringList(); }

void TFormMain::selectSkin(int index) {
    selectedSkin_ = index;
    const QList<QAction*> entries = skinGroup_->actions();
    if (index >= 0 && index < entries.size()) entries[index]->setChecked(true);
}

void TFormMain::BarListSkinsClick() {
    const QStringList names = skinNames();
    if (names.isEmpty()) return;
    if (selectedSkin_ < 0) selectSkin(0);
    const QString name = names[selectedSkin_];
    item(QStringLiteral("BarListSkins"))->action()->setText(QStringLiteral("Скин \"") + name + QLatin1Char('"'));
    if (const auto skin = skinPackage_->load(name)) {
        applySkin(*skin);
        Ribbon->registerScheme(name, skin->ribbon);
    }
    Ribbon->setColorScheme(name);
    FormShow();
}

namespace {

// The colour of a warning in the grid (a negative margin or profit): the skin's key "warning", or, for a
// skin without it, a red that reads on its cells (dark on a light skin, light on a dark one).
QColor WarningColour(const Skin& skin) {
    const QColor given = skin.colours.value(QStringLiteral("warning"));
    if (given.isValid()) return given;
    return ReadableOr(QColor(0xb0, 0x00, 0x00), skin.palette.color(QPalette::Base), QColor(0xff, 0x8a, 0x80));
}

}  // namespace

void TFormMain::applySkin(const Skin& skin) {
    currentSkin_ = skin;
    // The whole program takes the skin's colours: the widgets under the window's style sheet, its
    // dialogs, menus and tooltips. A palette of the window's own would not do: the style sheet keeps the
    // first one it saw and gives it back at every change of the sheet.
    QApplication::setPalette(skin.palette);
    setStyleSheet(skin.styleSheet);
    DBGrid->setWarningColor(WarningColour(skin));
}

}  // namespace kv::app
