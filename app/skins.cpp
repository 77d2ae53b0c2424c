// Reading the skin package and building a skin from its lines.
#include "app/skins.h"

#include <string>

#include <QFile>
#include <QRegularExpression>

#include "platform/os.h"
#include "store/syserror.h"
#include "store/text1251.h"

// The design skin comes from the package compiled into the program.
static void initDesignResource() { Q_INIT_RESOURCE(app); }

namespace kv::app {
namespace {

// The first line that is neither blank nor a # comment has to equal this, number included, or the
// package is refused.
constexpr const char* kHeader = "kalvera-skins 1";

// Ties a key in a skin's body to a palette role. A skin without a required role is refused; a
// missing optional one is derived in load or, like BrightText and Link, stays as the palette has
// it.
struct RoleName {
    const char* name;
    QPalette::ColorRole role;
    bool required;
};

constexpr RoleName kRoles[] = {
    {"Window", QPalette::Window, true},
    {"WindowText", QPalette::WindowText, true},
    {"Base", QPalette::Base, true},
    {"AlternateBase", QPalette::AlternateBase, false},
    {"Text", QPalette::Text, true},
    {"Button", QPalette::Button, true},
    {"ButtonText", QPalette::ButtonText, true},
    {"BrightText", QPalette::BrightText, false},
    {"Highlight", QPalette::Highlight, true},
    {"HighlightedText", QPalette::HighlightedText, true},
    {"ToolTipBase", QPalette::ToolTipBase, false},
    {"ToolTipText", QPalette::ToolTipText, false},
    {"PlaceholderText", QPalette::PlaceholderText, false},
    {"Light", QPalette::Light, false},
    {"Midlight", QPalette::Midlight, false},
    {"Mid", QPalette::Mid, false},
    {"Dark", QPalette::Dark, false},
    {"Shadow", QPalette::Shadow, false},
    {"Link", QPalette::Link, false},
};

// Callers that do not want the reason may pass a null error.
void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// t is the share of b: channels of 255 in a and 155 in b give 220 at t = 0.35.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

}  // namespace

std::optional<SkinPackage> SkinPackage::read(const QString& path, QString* error) {
    // Read through the core's platform layer, whose error codes the core turns into Russian texts: a
    // UTF-8 path on every system, never waiting for a writer, only a regular file.
    std::string bytes;
    if (!os::ReadWholeFile(path.toStdString(), bytes)) {
        setError(error, QString::fromStdString(U(PlatformErrorText(os::LastError()))));
        return std::nullopt;
    }
    const QByteArray text = QByteArray::fromStdString(bytes);
    return parse(text, error);
}

// Goes through the lines once: the header, then blocks that each last until the next line starting
// with a bracket. Unknown blocks are skipped without an error. Skin lines are only collected here
// and are checked by load, so one bad skin does not spoil the others.
std::optional<SkinPackage> SkinPackage::parse(const QByteArray& bytes, QString* error) {
    SkinPackage package;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    bool headerSeen = false;
    enum class Block { None, Template, Skin } block = Block::None;
    QStringList* body = nullptr;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (!headerSeen) {
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
            if (trimmed != QLatin1String(kHeader)) {
                setError(error, QStringLiteral("нет строки \"%1\" в начале файла").arg(QLatin1String(kHeader)));
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }
        // The untrimmed line is tested, so an indented bracket counts as content and does not end
        // the block.
        if (line.startsWith(QLatin1Char('['))) {
            if (trimmed == QLatin1String("[template]")) {
                block = Block::Template;
                continue;
            }
            if (trimmed.startsWith(QLatin1String("[skin ")) && trimmed.endsWith(QLatin1Char(']'))) {
                // Cuts off the six characters of "[skin " and the closing bracket: "[skin Blue]"
                // has 11 characters, so 4 are taken from index 6, giving "Blue".
                const QString name = trimmed.mid(6, trimmed.size() - 7).trimmed();
                if (name.isEmpty() || package.bodies_.contains(name)) {
                    // A nameless or repeated skin is left out; the first of a name wins.
                    block = Block::None;
                    body = nullptr;
                    continue;
                }
                package.names_.append(name);
                body = &package.bodies_[name];
                block = Block::Skin;
                continue;
            }
            block = Block::None;
            continue;
        }
        switch (block) {
        // Template lines are kept whole, those starting with # included, because in a style sheet
        // # begins an object name selector.
        case Block::Template:
            package.template_ += line + QLatin1Char('\n');
            break;
        case Block::Skin:
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#'))) body->append(line);
            break;
        case Block::None:
            break;
        }
    }
    if (!headerSeen) {
        setError(error, QStringLiteral("файл пуст"));
        return std::nullopt;
    }
    return package;
}

// Gathers the values, sets the roles given, derives the missing ones from them, then fills in the
// template. The steps build on each other in this order, and the first failure returns nothing, so
// callers do not get a half-built skin.
std::optional<Skin> SkinPackage::load(const QString& name, QString* error) const {
    const auto found = bodies_.constFind(name);
    if (found == bodies_.constEnd()) {
        setError(error, QStringLiteral("скина \"%1\" нет в пакете").arg(name));
        return std::nullopt;
    }
    QMap<QString, QString> values;
    QString extraStyle;
    for (const QString& line : *found) {
        const QString trimmed = line.trimmed();
        // Lines after a bar are style rules of this skin alone. They go behind the template, where
        // they win over equally specific rules, and variables in them are not replaced.
        if (trimmed.startsWith(QLatin1Char('|'))) {
            extraStyle += trimmed.mid(1) + QLatin1Char('\n');
            continue;
        }
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // -1 means no equals sign and 0 means no key before it. Only the first sign splits the
        // line, so a value may contain more; of a repeated key the last value counts.
        if (eq <= 0) {
            setError(error, QStringLiteral("скин \"%1\": строка \"%2\" не понята").arg(name, trimmed));
            return std::nullopt;
        }
        values.insert(trimmed.left(eq).trimmed(), trimmed.mid(eq + 1).trimmed());
    }

    // False both for a missing key and for an unreadable colour; the role loop tells them apart
    // with values.contains.
    auto colour = [&](const QString& key, QColor* out) {
        const auto it = values.constFind(key);
        if (it == values.constEnd()) return false;
        *out = QColor::fromString(*it);
        return out->isValid();
    };

    Skin skin;
    skin.name = name;
    // Keeps every value that reads as a colour, palette role or not; the others are still there
    // for the template.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (const QColor c = QColor::fromString(*it); c.isValid()) skin.colours.insert(it.key(), c);
    if (!colour(QStringLiteral("ribbon"), &skin.ribbon)) {
        setError(error, QStringLiteral("скин \"%1\": нет цвета ribbon").arg(name));
        return std::nullopt;
    }
    for (const RoleName& role : kRoles) {
        QColor c;
        const QString key = QLatin1String(role.name);
        // An optional role may be absent, but one that is given and unreadable is an error instead
        // of being derived.
        if (colour(key, &c)) {
            skin.palette.setColor(QPalette::All, role.role, c);
        } else if (role.required || values.contains(key)) {
            setError(error, QStringLiteral("скин \"%1\": нет цвета %2").arg(name, key));
            return std::nullopt;
        }
    }
    // Colours a skin leaves out follow from the ones it gives.
    const QColor button = skin.palette.color(QPalette::Button);
    const QColor text = skin.palette.color(QPalette::Text);
    const QColor base = skin.palette.color(QPalette::Base);
    // Unreadable colours were refused above, so a key present in values means the role is already
    // set and has to be left alone.
    auto derive = [&](QPalette::ColorRole role, const QColor& c) {
        bool given = false;
        for (const RoleName& r : kRoles)
            if (r.role == role) given = values.contains(QLatin1String(r.name));
        if (!given) skin.palette.setColor(QPalette::All, role, c);
    };
    derive(QPalette::AlternateBase, mix(base, button, 0.35));
    derive(QPalette::ToolTipBase, base);
    derive(QPalette::ToolTipText, text);
    derive(QPalette::PlaceholderText, mix(text, base, 0.5));
    derive(QPalette::Light, button.lighter(150));
    derive(QPalette::Midlight, button.lighter(115));
    derive(QPalette::Mid, button.darker(130));
    derive(QPalette::Dark, button.darker(200));
    derive(QPalette::Shadow, QColor(0, 0, 0));
    // Disabled text moves 55 percent of the way towards base. This must follow the role loop,
    // whose QPalette::All would overwrite the Disabled group.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        skin.palette.setColor(QPalette::Disabled, role, mix(skin.palette.color(role), base, 0.55));

    // The name is matched as far as it goes, so @ButtonText is not taken for @Button followed by
    // "Text".
    static const QRegularExpression variable(QStringLiteral("@([A-Za-z][A-Za-z0-9_]*)"));
    QString style;
    qsizetype last = 0;
    // Copies the text between variables and puts each value in place: with Text=#202020, "color:
    // @Text;" becomes "color: #202020;". The search runs over template_, so an @ inside a value is
    // not expanded. One variable without a value refuses the skin.
    for (auto it = variable.globalMatch(template_); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto value = values.constFind(m.captured(1));
        if (value == values.constEnd()) {
            setError(error, QStringLiteral("скин \"%1\": не задано %2").arg(name, m.captured(1)));
            return std::nullopt;
        }
        style += QStringView(template_).mid(last, m.capturedStart() - last);
        style += *value;
        last = m.capturedEnd();
    }
    // Adds what follows the last variable, or the whole template if it has none, since last is
    // then still 0.
    style += QStringView(template_).mid(last);
    skin.styleSheet = style + extraStyle;
    return skin;
}

// Built on the first call and kept until the program ends, so the reference can be held. The
// language runs the initialiser once even when several threads call together.
const Skin& DesignSkin() {
    static const Skin skin = [] {
        // Has to come before the file is opened, since resources linked in from a static library
        // may not be registered by themselves.
        initDesignResource();
        QString error;
        QFile resource(QStringLiteral(":/kalvera/design.skinres"));
        const auto package = resource.open(QIODevice::ReadOnly) ? SkinPackage::parse(resource.readAll(), &error)
                                                                 : std::nullopt;
        if (package) {
            if (auto loaded = package->load(QLatin1String(kDesignSkinName), &error)) return *loaded;
        }
        // The compiled-in package is checked by the tests; should it still fail, the platform's own
        // look with the design's ribbon colour keeps the window usable.
        qWarning("design skin: %s", qPrintable(error));
        Skin fallback;
        fallback.name = QLatin1String(kDesignSkinName);
        fallback.ribbon = QColor(0xc9, 0xdb, 0xb5);
        return fallback;
    }();
    return skin;
}

}  // namespace kv::app
