// What the main window remembers between starts in "Установки" of Kalvera.ini beyond the period and the
// users: the check boxes, its size and position, the view shown last.
#include "app/formmain.h"

#include <optional>
#include <string>

#include "app/formmain_internal.h"
#include "app/pivot/pivotgrid.h"
#include "olap/abc_limits.h"
#include "olap/compare.h"
#include "store/profile.h"
#include "store/regional.h"
#include "store/settings.h"

namespace kv::app {
namespace {

struct RememberedCheck {
    Check box;
    const char* key;
};
// The words of "СравнитьС".
struct CompareWord {
    CompareMode mode;
    const char* word;
};
constexpr CompareWord kCompareWords[] = {
    {CompareMode::None, "нет"},
    {CompareMode::YearBefore, "год"},
    {CompareMode::PreviousPeriod, "предыдущий"},
    {CompareMode::Given, "период"},
};

constexpr RememberedCheck kRememberedChecks[] = {
    {Check::NoNDS, settings::kNoVat},
    {Check::FormatDisplay, settings::kThousands},
    {Check::DopRaschod, settings::kExpensesByWeight},
};

// A whole number of a settings value; nullopt for anything else.
std::optional<int> settingNumber(const std::string& text) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    int v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -v : v;
}

}  // namespace

QString TFormMain::settingsPath() const { return folder_ + QLatin1String(settings::kFileName); }

void TFormMain::readRemembered(ProfileFile& ini) {
    const std::string section = W(settings::kSection);
    for (const RememberedCheck& c : kRememberedChecks) {
        const std::string value = ini.ReadString(section, W(c.key), "");
        if (value == "1" || value == "0") setChecked(c.box, value == "1");
    }
    const auto number = [&](const char* key) { return settingNumber(ini.ReadString(section, W(key), "")); };
    const auto left = number(settings::kWindowLeft), top = number(settings::kWindowTop);
    const auto width = number(settings::kWindowWidth), height = number(settings::kWindowHeight);
    if (left && top && width && height && *width >= 200 && *height >= 150)
        rememberedGeometry_ = QRect(*left, *top, *width, *height);
    rememberedMaximized_ = ini.ReadString(section, W(settings::kWindowMaximized), "1") != "0";
    startView_ = qU(ini.ReadString(section, W(settings::kLastView), ""));
    DBGrid->setFilterFieldsFolded(ini.ReadString(section, W(settings::kFilterFieldsFolded), "0") == "1");
    // "Сравнить с": a word that names no choice reads as nothing; the dates given stay for the next time
    Comparison compare;
    const std::string mode = ini.ReadString(section, W(settings::kCompare), "");
    for (const CompareWord& w : kCompareWords)
        if (mode == W(w.word)) compare.mode = w.mode;
    const std::string from = ini.ReadString(section, W(settings::kCompareStart), "");
    const std::string to = ini.ReadString(section, W(settings::kCompareEnd), "");
    compare.from = from.empty() ? std::nullopt : StrToDate(from);
    compare.to = to.empty() ? std::nullopt : StrToDate(to);
    if (compare.mode == CompareMode::Given && !olap::ComparisonPeriod({}, {}, compare)) compare.mode = CompareMode::None;
    setComparison(compare);
}

void TFormMain::readAbcLimits(ProfileFile& ini) {
    std::string problem;
    DBGrid->engine().SetAbcLimits(olap::ReadAbcLimits(ini, problem));
    if (!problem.empty()) log(qU(problem));
}

bool TFormMain::writeRemembered(ProfileFile& ini) {
    const std::string section = W(settings::kSection);
    bool written = true;
    auto write = [&](const char* key, const std::string& value) {
        written = ini.WriteString(section, W(key), value) && written;
    };
    for (const RememberedCheck& c : kRememberedChecks) write(c.key, isChecked(c.box) ? "1" : "0");
    // a window that was never on the screen has no size of the user's to keep
    if (shownOnce_) {
        const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
        if (normal.isValid()) {
            write(settings::kWindowLeft, std::to_string(normal.x()));
            write(settings::kWindowTop, std::to_string(normal.y()));
            write(settings::kWindowWidth, std::to_string(normal.width()));
            write(settings::kWindowHeight, std::to_string(normal.height()));
        }
        write(settings::kWindowMaximized, isMaximized() || isFullScreen() ? "1" : "0");
    }
    // the name as a settings value holds: a line break cannot be part of a view's name
    write(settings::kLastView, W(currentView_.toStdString()));
    write(settings::kFilterFieldsFolded, DBGrid->filterFieldsFolded() ? "1" : "0");
    const Comparison compare = comparison();
    for (const CompareWord& w : kCompareWords)
        if (compare.mode == w.mode) write(settings::kCompare, W(w.word));
    if (compare.from && compare.to) {
        write(settings::kCompareStart, DateToStr(*compare.from));
        write(settings::kCompareEnd, DateToStr(*compare.to));
    }
    return written;
}

}  // namespace kv::app
