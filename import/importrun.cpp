// The package import run (BarLBSpravExitClick) and the file helpers it decides with.
#include "import/importrun.h"

#include <stdexcept>

#include "import/package_folder.h"
#include "import/packages.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/storecheck.h"
#include "store/syserror.h"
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
    return written ? FileDateTextOf(*written) : std::string();
}

void ReadImportRecord(const std::string& folder, ImportRunState& state) {
    const ProfileFile ini(folder + settings::kFileName);
    const std::string section = W(settings::kSection);
    state.importDate = ini.ReadString(section, W(settings::kImportDate), W(settings::kUnknownDate));
    state.setDates[0] = ini.ReadString(section, W(settings::kSetDateA), "");
    state.setDates[1] = ini.ReadString(section, W(settings::kSetDateA1), "");
    state.storeCheck = ini.ReadString(section, W(settings::kStoreCheck), "");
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

namespace {

// The two package sets: the first file, whose presence makes the set, and its companion.
constexpr const char* kSets[2][2] = {{"A.txt", "B.txt"}, {"A1.txt", "A2.txt"}};

// The name of a path's file, as messages show it (Windows-1251).
std::string shownName(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !os::IsSeparator(path[cut - 1])) --cut;
    return W(path.substr(cut));
}

// The date text of a package file that the search found. Nullopt when it is gone meanwhile; a file that is
// there and cannot be read (another program writes it) ends the run, as the import would.
std::optional<std::string> packageDate(const ImportRunState& state, const std::string& path) {
    if (state.fileDate) return state.fileDate(path);
    const os::File file = os::File::OpenRead(path);
    if (!file) {
        const int code = os::LastError();
        if (os::FailureOf(code) == os::Failure::NotFound) return std::nullopt;
        throw RunError(UnreadablePackageText(shownName(path), PlatformErrorText(code)));
    }
    const std::optional<os::LocalTime> written = file.lastWriteTime();
    return written ? FileDateTextOf(*written) : std::string();
}

// What a set is, as the search finds it or as the parser read it.
struct SetDate {
    bool present = false;
    std::string date;  // empty when no date could be had
};

// The parser with the files it read; a package written to while it was read is read once more, twice.
void parse(IHost& host, const std::string& folder, std::unique_ptr<Store>& store, std::vector<PackageRead>& read) {
    for (int attempt = 1;; ++attempt) {
        try {
            DBLoadFromTxtFiles(host, folder, store, ImportPlan{ThreadCount(), kDefaultPieceBytes}, &read);
            return;
        } catch (const PackageChanged& e) {
            if (attempt == 3) throw;
            host.log(e.text);
            host.log(W("Загрузка пакетов повторяется"));
        }
    }
}

}  // namespace

void BarLBSpravExitClick(IHost& host, ImportRunState& state, Origin origin) {
    state.outcome = ImportOutcome::NotRun;
    if (host.starting()) return;
    if (!state.store) throw std::invalid_argument("ImportRunState.store is not set");

    const std::string& folder = state.folder;

    // The store files are still those the recorded dates belong to, or every set is new.
    const bool recorded = !state.storeCheck.empty();
    const std::optional<StoreCheck> onDisk = recorded ? ReadStoreCheck(folder) : std::nullopt;
    const bool storeReplaced = recorded && (!onDisk || StoreCheckIdentity(*onDisk) != state.storeCheck);
    auto isNew = [&](size_t set, const std::string& date) {
        return !date.empty() && (storeReplaced || date != (recorded ? state.setDates[set] : state.importDate));
    };

    // Steps 2-4: a set is present when its first file exists; its date is the companion's when there is one.
    // The date of the set that is new goes into fresh, the second set's over the first one's.
    SetDate seen[2];
    std::string fresh, setDate;  // setDate: the date of the last present set whose date could be had
    bool present = false;
    for (size_t set = 0; set < 2; ++set) {
        const std::string firstPath = FindFileNoCase(folder, kSets[set][0]);
        if (firstPath.empty()) continue;
        const std::string companionPath = FindFileNoCase(folder, kSets[set][1]);
        std::optional<std::string> date = packageDate(state, companionPath.empty() ? firstPath : companionPath);
        if (!date && !companionPath.empty()) date = packageDate(state, firstPath);  // the companion went
        if (!date) continue;                                                       // the set went
        present = true;
        seen[set] = {true, *date};
        if (!date->empty()) setDate = *date;
        if (isNew(set, *date)) fresh = *date;
    }

    const bool analysisRun = origin == Origin::RunTimer;
    if (!present) {
        if (origin == Origin::ImportCommand) host.message(W(kNoPackagesNotice));
        state.outcome = ImportOutcome::NoPackages;
        return;
    }
    // Step 6: without a movement file everything is new. The date recorded is the set's own, as for any
    // new set, so that the next run finds nothing new; today's date only when no set's date could be read.
    const bool noStore = FindFileNoCase(folder, kMovementFile).empty();
    if (noStore && fresh.empty()) fresh = setDate.empty() ? DateToStr(Today()) : setDate;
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
    std::optional<StoreCheck> written;  // the check of the store files this import saved
    SetDate parsed[2] = {seen[0], seen[1]};
    // The lock of the store stays held from the save to the import date, so that another import between
    // them cannot leave the date of one import beside the pair of the other.
    os::FileLock lock;
    if (state.importer) {
        saved = state.importer(host, folder, *state.store) ? SaveResult::Saved : SaveResult::Failed;
        written = ReadStoreCheck(folder);
    } else {
        if (!*state.store) *state.store = std::make_unique<Store>();
        // A RunError of the parser leaves here: the import date keeps its old value in memory and on disk,
        // so the next run tries again.
        std::vector<PackageRead> read;
        parse(host, folder, *state.store, read);
        // The dates recorded are those of the files the parser read: a package replaced since the search
        // gives the date of the one whose lines are now in the store.
        // A name is found among the files read as the search finds it: without regard to case, the least
        // spelling in byte order where several lie side by side.
        auto readAs = [&](const char* name) -> const PackageRead* {
            const PackageRead* best = nullptr;
            for (const PackageRead& r : read) {
                const std::string_view file = std::string_view(r.path).substr(folder.size());
                if (sameNameAscii(file, name) && (!best || r.path < best->path)) best = &r;
            }
            return best;
        };
        for (size_t set = 0; set < 2; ++set) {
            const PackageRead* first = readAs(kSets[set][0]);
            const PackageRead* companion = readAs(kSets[set][1]);
            parsed[set] = first ? SetDate{true, (companion ? companion : first)->date} : SetDate();
        }
        StoreCheck check;
        saved = SaveStore(host, folder, **state.store, &lock, &check);
        if (saved == SaveResult::Saved) written = check;
    }
    host.log(W("Конец: ") + TimeToStr(Now()));
    host.setCursor(Cursor::Default);

    // The save's lock must still stand on the lock file of that name when the date is written; one taken
    // again after another program's save meanwhile finds store files that are no longer this import's.
    if (saved == SaveResult::Saved && lock.locked() && !lock.intact()) {
        const os::LockResult again = LockStore(host, folder, os::LockMode::Exclusive, lock);
        const auto now = again == os::LockResult::Locked ? ReadStoreCheck(folder) : std::nullopt;
        if (again == os::LockResult::Busy) {
            saved = SaveResult::Busy;
        } else if (!now || !written || StoreCheckIdentity(*now) != StoreCheckIdentity(*written)) {
            host.notice(W("Файлы базы данных за время импорта заменила другая программа: данные этого импорта не "
                          "сохранены, дата импорта не изменена."),
                        W(kFileErrorCaption), MsgIcon::Error);
            saved = SaveResult::Failed;
        }
    }
    if (saved != SaveResult::Saved) {
        // The store files on disk are not those of this import: keep the old date, so the next run imports.
        host.showImportDate(state.importDate);
        host.ps(W("Данные не сохранены: база данных и дата импорта остались прежними"));
        state.outcome = saved == SaveResult::Busy ? ImportOutcome::Busy : ImportOutcome::SaveFailed;
        return;
    }
    // The import date: the date of the set that is new among those read (the second set's over the first
    // one's), or, without a movement file before, the last set's; a forced import keeps it as it was.
    std::string date;
    std::string lastDate;
    for (size_t set = 0; set < 2; ++set) {
        if (!parsed[set].present) continue;
        if (!parsed[set].date.empty()) lastDate = parsed[set].date;
        if (isNew(set, parsed[set].date)) date = parsed[set].date;
    }
    if (noStore && date.empty()) date = lastDate.empty() ? DateToStr(Today()) : lastDate;
    if (!date.empty()) state.importDate = date;
    for (size_t set = 0; set < 2; ++set) state.setDates[set] = parsed[set].present ? parsed[set].date : std::string();
    state.storeCheck = written ? StoreCheckIdentity(*written) : std::string();
    host.showImportDate(state.importDate);
    state.outcome = ImportOutcome::Imported;
    {
        ProfileFile ini(folder + settings::kFileName);
        if (!ini.WriteStrings(W(settings::kSection), {{W(settings::kImportDate), state.importDate},
                                                     {W(settings::kSetDateA), state.setDates[0]},
                                                     {W(settings::kSetDateA1), state.setDates[1]},
                                                     {W(settings::kStoreCheck), state.storeCheck}})) {
            std::string text = W(kSettingsNotSaved);
            if (ini.lastError() != 0)
                text += W("\rФайл \"") + settings::kFileName + W("\" не записан: ") + PlatformErrorText(ini.lastError());
            host.message(text, W(kFileErrorCaption), MsgIcon::Error);
            state.outcome = ImportOutcome::SettingsNotSaved;
        }
    }
    lock.unlock();
    if (notices) host.message(W(kDoneNotice));
}

}  // namespace kv
