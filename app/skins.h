#pragma once
// The skin package "Skin.skinres": named skins, each a complete look of the window (a palette, a style
// sheet and the ribbon's background colour). The file format is described in the README, section "Skins".

#include <optional>

#include <QColor>
#include <QMap>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace kv::app {

// One loaded skin.
struct Skin {
    QString name;
    QPalette palette;
    QString styleSheet;  // the package template with the skin's colours put in, then its own lines
    QColor ribbon;       // the ribbon form's background: FormShow gives it to the pages and the log window
    QMap<QString, QColor> colours;  // every colour the skin names, palette roles and template values, by key
};

// A read skin package: the names in the package's order and each skin's raw lines, loaded on demand.
class SkinPackage {
public:
    // Reads a package file; nullopt with error set when the file cannot be read or is no skin package.
    static std::optional<SkinPackage> read(const QString& path, QString* error = nullptr);
    // Parses package text (UTF-8).
    static std::optional<SkinPackage> parse(const QByteArray& text, QString* error = nullptr);

    const QStringList& names() const { return names_; }
    bool empty() const { return names_.isEmpty(); }
    // Builds the skin of that name; nullopt with error set when there is none or it is incomplete
    // (a missing colour, a colour that does not parse, a template variable it does not define).
    std::optional<Skin> load(const QString& name, QString* error = nullptr) const;

private:
    QString template_;
    QStringList names_;
    QMap<QString, QStringList> bodies_;
};

// The design look "Office2007Green", built into the program.
const Skin& DesignSkin();


inline constexpr const char* kDesignSkinName = "Office2007Green";

}  // namespace kv::app
