// The package import run (BarLBSpravExitClick) and the file helpers it decides with.
#include "import/importrun.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "import/packages.h"
#include "store/profile.h"
#include "store/regional.h"
#include "store/settings.h"
#include "store/storefiles.h"
#include "store/text1251.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The three notices of the import run.
constexpr const char* kNoPackagesNotice =
    "Внимание! Файлы импорта \"A.txt\" или \"A1.txt\" не найдены!\rСделайте экспорт данных из 1С!";
constexpr const char* kNewDataNotice =
    "Внимание! Обнаружены новые данные для импорта!\rПопросите других пользователей, если таковые имеются, "
    "закрыть и временно не открывать эту программу!";
constexpr const char* kDoneNotice =
    "Импорт новых данных завершен! Сообщите другим пользователям\rо том, что им можно заходить в программу!";
constexpr const char* kSettingsNotSaved = "Файл настроек не сохранен!";
constexpr const char* kFileErrorCaption = "Ошибка файла";

bool sameNameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

fs::path folderPath(const std::string& folder) {
    return folder.empty() ? fs::path(".") : fs::path(folder);
}

}  // namespace

std::string FileDateText(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    // Opened for reading only to learn that it can be read, and closed again at once.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::fclose(f);
    const auto written = fs::last_write_time(path, ec);
    if (ec) return {};

    using namespace std::chrono;
    const auto sys = file_clock::to_sys(written);
    const int64_t seconds = floor<std::chrono::seconds>(sys.time_since_epoch()).count();
    // The file system of the original platform keeps local time to two seconds: odd seconds go down.
    const TDateTime local = FromUnixSeconds(seconds);
    const CivilDate d = DecodeDate(local);
    const ClockTime t = DecodeTime(local);
    const auto day = EncodeDate(d.year, d.month, d.day);
    const auto time = EncodeTime(t.hour, t.minute, t.second - t.second % 2);
    if (!day || !time) return {};
    return DateTimeToStr(*day + *time);
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
    const fs::path dir = folderPath(folder);
    std::error_code ec;
    const fs::path exact = dir / name;
    if (fs::is_regular_file(exact, ec)) return exact.string();

    // Several spellings of one name can lie side by side on a case-sensitive disk: the least in byte
    // order is taken, so the choice never depends on the order of the listing.
    std::string best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!sameNameAscii(entry, name)) continue;
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) continue;
        if (best.empty() || entry < best) best = entry;
    }
    return best.empty() ? std::string() : (dir / best).string();
}

void BarLBSpravExitClick(IHost& host, ImportRunState& state, Origin origin) {
    state.outcome = ImportOutcome::NotRun;
    if (host.starting()) return;
    if (!state.store) throw std::invalid_argument("ImportRunState.store is not set");

    const std::string& folder = state.folder;
    auto dateText = [&](const std::string& path) {
        return state.fileDate ? state.fileDate(path) : FileDateText(path);
    };

    // Steps 2-4: a set is present when its first file exists; its date is the companion's when there is one.
    // A set whose date cannot be read counts as present and not new.
    std::string fresh;
    std::string setDate;  // the date of the last present set whose date could be read
    bool present = false;
    auto examineSet = [&](const char* first, const char* companion) {
        const std::string firstPath = FindFileNoCase(folder, first);
        if (firstPath.empty()) return;
        present = true;
        const std::string companionPath = FindFileNoCase(folder, companion);
        const std::string date = dateText(companionPath.empty() ? firstPath : companionPath);
        if (!date.empty()) setDate = date;
        if (!date.empty() && date != state.importDate) fresh = date;
    };
    examineSet("A.txt", "B.txt");
    examineSet("A1.txt", "A2.txt");

    const bool analysisRun = origin == Origin::RunTimer;
    if (!present) {
        if (origin == Origin::ImportCommand) host.message(W(kNoPackagesNotice));
        state.outcome = ImportOutcome::NoPackages;
        return;
    }
    // Step 6: without a movement file everything is new. The date recorded is the set's own, as for any
    // new set, so that the next run finds nothing new; today's date only when no set's date could be read.
    if (FindFileNoCase(folder, kMovementFile).empty() && fresh.empty())
        fresh = setDate.empty() ? DateToStr(Today()) : setDate;
    if (fresh.empty() && analysisRun && state.argCount != 1) {
        state.outcome = ImportOutcome::NothingNew;
        return;
    }
    const bool notices = analysisRun && state.argCount == 0;
    if (notices) host.message(W(kNewDataNotice));

    host.setCursor(Cursor::HourGlass);
    host.log(W("Начало: ") + TimeToStr(Now()));
    state.outcome = ImportOutcome::Failed;  // until the parser and the writer have returned
    bool saved;
    if (state.importer) {
        saved = state.importer(host, folder, *state.store);
    } else {
        if (!*state.store) *state.store = std::make_unique<Store>();
        // A RunError of the parser leaves here: the import date keeps its old value in memory and on disk,
        // so the next run tries again.
        DBLoadFromTxtFiles(host, folder, *state.store);
        saved = DBSaveToWBZ(host, folder, **state.store);
    }
    host.log(W("Конец: ") + TimeToStr(Now()));
    host.setCursor(Cursor::Default);

    if (!saved) {
        // The store files on disk are not those of this import: keep the old date, so the next run imports.
        host.showImportDate(state.importDate);
        state.outcome = ImportOutcome::SaveFailed;
        return;
    }
    if (!fresh.empty()) state.importDate = fresh;
    host.showImportDate(state.importDate);
    {
        ProfileFile ini(folder + settings::kFileName);
        if (!ini.WriteString(W(settings::kSection), W(settings::kImportDate), state.importDate))
            host.message(W(kSettingsNotSaved), W(kFileErrorCaption), MsgIcon::Error);
    }
    state.outcome = ImportOutcome::Imported;
    if (notices) host.message(W(kDoneNotice));
}

}  // namespace kv
