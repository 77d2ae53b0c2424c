// The package import run (BarLBSpravExitClick) and the file helpers it decides with.
#include "import/importrun.h"

#include <stdexcept>

#include "import/packages.h"
#include "platform/os.h"
#include "store/profile.h"
#include "store/regional.h"
#include "store/settings.h"
#include "store/storefiles.h"
#include "store/text1251.h"

namespace kv {
namespace {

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

}  // namespace

std::string FileDateText(const std::string& path) {
    // Opened for reading only to learn that it can be read, and closed again at once.
    const os::File file = os::File::OpenRead(path);
    if (!file) return {};
    const std::optional<os::LocalTime> written = file.lastWriteTime();
    if (!written) return {};
    // The file system of the original platform keeps local time to two seconds: odd seconds go down.
    const auto day = EncodeDate(written->year, written->month, written->day);
    const auto time = EncodeTime(written->hour, written->minute, written->second - written->second % 2);
    if (!day || !time) return {};
    return DateTimeToStr(*day + *time);
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
    // The system's own search first: on Windows it ignores case itself and tells the name as the disk
    // spells it.
    if (const auto entry = os::FindEntry(folder, name); entry && entry->kind == os::Kind::Regular)
        return folder + entry->name;

    // Several spellings of one name can lie side by side on a case-sensitive disk: the least in byte
    // order is taken, so the choice never depends on the order of the listing.
    std::vector<os::FolderEntry> entries;
    os::ListFolder(folder, entries);
    std::string best;
    for (const os::FolderEntry& entry : entries) {
        if (!sameNameAscii(entry.name, name) || entry.kind != os::Kind::Regular) continue;
        if (best.empty() || entry.name < best) best = entry.name;
    }
    return best.empty() ? std::string() : folder + best;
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
    SaveResult saved;
    // The lock of the store stays held from the save to the import date, so that another import between
    // them cannot leave the date of one import beside the pair of the other.
    os::FileLock lock;
    if (state.importer) {
        saved = state.importer(host, folder, *state.store) ? SaveResult::Saved : SaveResult::Failed;
    } else {
        if (!*state.store) *state.store = std::make_unique<Store>();
        // A RunError of the parser leaves here: the import date keeps its old value in memory and on disk,
        // so the next run tries again.
        DBLoadFromTxtFiles(host, folder, *state.store);
        saved = SaveStore(host, folder, **state.store, &lock);
    }
    host.log(W("Конец: ") + TimeToStr(Now()));
    host.setCursor(Cursor::Default);

    if (saved != SaveResult::Saved) {
        // The store files on disk are not those of this import: keep the old date, so the next run imports.
        host.showImportDate(state.importDate);
        state.outcome = saved == SaveResult::Busy ? ImportOutcome::Busy : ImportOutcome::SaveFailed;
        return;
    }
    if (!fresh.empty()) state.importDate = fresh;
    host.showImportDate(state.importDate);
    state.outcome = ImportOutcome::Imported;
    {
        ProfileFile ini(folder + settings::kFileName);
        if (!ini.WriteString(W(settings::kSection), W(settings::kImportDate), state.importDate)) {
            host.message(W(kSettingsNotSaved), W(kFileErrorCaption), MsgIcon::Error);
            state.outcome = ImportOutcome::SettingsNotSaved;
        }
    }
    lock.unlock();
    if (notices) host.message(W(kDoneNotice));
}

}  // namespace kv
