// The store files: KvDB.wbz holds the movement records as they lie in memory, KvDI.wbz one line per
// dictionary entry, KvDB.wbz.sum their check. The three are replaced together through temporary files in
// the same folder, one writer at a time under the lock file.
#include "store/storefiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "store/checksum.h"
#include "store/dictfile.h"
#include "store/error.h"
#include "store/regional.h"
#include "store/storecheck.h"
#include "store/syserror.h"
#include "store/text1251.h"

namespace kv {

std::function<void(std::string_view step)> StoreStepHook;

namespace {

std::atomic<int64_t> storeWaitMs{30000};

void step(std::string_view name) {
    if (StoreStepHook) StoreStepHook(name);
}

// ---------------------------------------------------------------------------------------------------
// The names of a save

constexpr const char* kOldMovementFile = "KvDB.wbz.old";  // left by earlier versions of the save
constexpr std::string_view kMarkHeader = "kalvera-commit 1";

// The temporary files of one save: the three files under a name that holds the save's token. A mark of
// an earlier version of the program is empty; its save used the names "KvDB.wbz.tmp" and "KvDI.wbz.tmp".
struct SaveNames {
    std::string token;
    std::string db, di, sum;
    SaveNames(const std::string& folder, const std::string& saveToken) : token(saveToken) {
        const std::string middle = token.empty() ? "" : "." + token;
        db = folder + kMovementFile + middle + ".tmp";
        di = folder + kDictionaryFile + middle + ".tmp";
        sum = token.empty() ? std::string() : folder + kCheckFile + middle + ".tmp";
    }
};

// A token no other save of any program on any computer takes at the same time: the process, the clock
// and the system's random numbers, mixed.
std::string newToken() {
    static std::atomic<uint64_t> counter{0};
    uint64_t h = static_cast<uint64_t>(os::ProcessId()) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    h ^= static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) * 0xC2B2AE3D27D4EB4FULL;
    try {
        std::random_device random;
        h ^= (static_cast<uint64_t>(random()) << 32) ^ random();
    } catch (...) {
        // the clocks and the process alone then
    }
    h += ++counter * 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    static const char kHex[] = "0123456789abcdef";
    std::string token(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) token[static_cast<size_t>(i)] = kHex[h & 15];
    return token;
}

// The token of the mark's text; nullopt for a text that is no mark.
std::optional<std::string> markToken(std::string_view text) {
    if (text.empty()) return std::string();  // a mark of an earlier version
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    std::string_view header = text.substr(0, lf), token = text.substr(lf + 1);
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    if (!token.empty() && token.back() == '\n') token.remove_suffix(1);
    if (!token.empty() && token.back() == '\r') token.remove_suffix(1);
    if (header != kMarkHeader || token.size() != 16) return std::nullopt;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::string(token);
}

// The mark in the folder: nullopt when there is none; a mark that is no mark counts as none.
std::optional<SaveNames> readMark(const std::string& folder) {
    std::string text;
    if (!os::ReadWholeFile(folder + kCommitMark, text)) return std::nullopt;
    const auto token = markToken(text);
    if (!token) return std::nullopt;
    return SaveNames(folder, *token);
}

// The files a reader takes: those of a dead save's mark where they are still waiting to be renamed.
struct PairPaths {
    std::string db, di, sum;
};
PairPaths pairPaths(const std::string& folder, const std::optional<SaveNames>& mark) {
    PairPaths p{folder + kMovementFile, folder + kDictionaryFile, folder + kCheckFile};
    if (mark) {
        if (os::IsRegularFile(mark->db)) p.db = mark->db;
        if (os::IsRegularFile(mark->di)) p.di = mark->di;
        if (!mark->sum.empty() && os::IsRegularFile(mark->sum)) p.sum = mark->sum;
    }
    return p;
}

// A rename into place, tried again a few times: on Windows a virus scanner or an indexer may hold the
// file for a moment.
bool replaceFile(const std::string& from, const std::string& to) {
    for (int attempt = 0;; ++attempt) {
        if (os::RenameOver(from, to)) return true;
        if (attempt == 4) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
    }
}

// Under the exclusive lock: completes the renames of a save that died after its mark, then removes what
// dead saves left beside the pair (their temporary files, the old movement file of earlier versions).
// False when a rename of the mark's files failed: the mark then stays, and readers take its files.
bool recoverDeadSave(const std::string& folder) {
    const bool hadMark = os::Exists(folder + kCommitMark);
    const std::optional<SaveNames> mark = hadMark ? readMark(folder) : std::nullopt;
    bool complete = true;
    if (mark) {
        const std::pair<const std::string*, std::string> renames[] = {
            {&mark->db, folder + kMovementFile}, {&mark->di, folder + kDictionaryFile}, {&mark->sum, folder + kCheckFile}};
        for (const auto& [from, to] : renames)
            if (!from->empty() && os::Exists(*from) && !replaceFile(*from, to)) complete = false;
        os::FlushFolder(folder);
    }
    if (hadMark && complete) {
        os::RemoveFile(folder + kCommitMark);
        os::FlushFolder(folder);
    }
    // Whatever else lies beside the pair under the names of a save belongs to a save that died.
    std::vector<os::FolderEntry> entries;
    os::ListFolder(folder, entries);
    for (const os::FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        const bool temporary = (name.rfind(std::string(kMovementFile) + ".", 0) == 0 ||
                                name.rfind(std::string(kDictionaryFile) + ".", 0) == 0) &&
                               name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        if (!temporary && name != kOldMovementFile) continue;
        const std::string path = folder + name;
        if (!complete && mark && (path == mark->db || path == mark->di || path == mark->sum)) continue;
        if (entry.kind == os::Kind::Regular) os::RemoveFile(path);
    }
    return complete;
}

// ---------------------------------------------------------------------------------------------------
// Writing

// Writes a new file (its name must be free) from one block, flushed to the disk, with the checksum of
// what was written taken piece by piece while each piece is still in the cache. False when it could not
// be created or written whole; a file that was created is removed again.
bool writeNewFile(const std::string& path, const char* data, size_t size, const std::string& model,
                  uint64_t* checksum) {
    os::File file = os::File::CreateNew(path);
    if (!file) return false;
    constexpr size_t kPiece = size_t{256} << 10;
    Checksum64 sum;
    bool ok = true;
    for (size_t at = 0; ok && at < size; at += kPiece) {
        const size_t n = std::min(kPiece, size - at);
        ok = file.write(data + at, n);
        sum.update(data + at, n);
    }
    ok = ok && file.flush();
    ok = file.close() && ok;
    if (!ok) {
        os::RemoveFile(path);
        return false;
    }
    // A file shared by several users keeps the rights of the one it replaces.
    if (os::Exists(model)) os::KeepAccessRights(model, path);
    if (checksum) *checksum = sum.value();
    return true;
}

void reportNotSaved(IHost& host) {
    host.message(W("База данных не сохранена!"), W("Ошибка файла"), MsgIcon::Error);
    host.message(W("Словарь базы данных не сохранен!"), W("Ошибка файла"), MsgIcon::Error);
}

// ---------------------------------------------------------------------------------------------------
// Reading

// Where the load reads a store file from: the file in the folder, or its bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    virtual bool open() const = 0;
    virtual uint64_t size() const = 0;
    // Reads up to size bytes; returns the count read (less only at the end), -1 on an error.
    virtual int64_t read(char* into, size_t size) = 0;
};

// A file opened for reading only when it is a regular file: a pipe in its place never makes the load wait.
class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) : file_(os::File::OpenRead(path)), size_(file_.size()) {}
    bool open() const override { return file_.isOpen(); }
    uint64_t size() const override { return size_; }
    int64_t read(char* into, size_t size) override { return file_.read(into, size); }

private:
    os::File file_;
    uint64_t size_;
};

class MemorySource : public Source {
public:
    explicit MemorySource(const std::string_view* bytes) : bytes_(bytes ? *bytes : std::string_view()), open_(bytes) {}
    bool open() const override { return open_; }
    uint64_t size() const override { return bytes_.size(); }
    int64_t read(char* into, size_t size) override {
        const size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }

private:
    std::string_view bytes_;
    bool open_;
    size_t at_ = 0;
};

[[noreturn]] void readError(const char* name) {
    throw RunError(W("Ошибка чтения файла \"") + name + "\": " + PlatformErrorText(os::LastError()));
}

// The movement file is read in pieces of whole records that stay in the core's cache while they are
// summed and their dates checked.
constexpr size_t kChunkRecords = 4096;
// The dictionary file is read in pieces of this size.
constexpr size_t kDictionaryChunk = size_t{1} << 20;
// A check file is a few short lines; anything longer is no check file.
constexpr size_t kCheckFileLimit = 4096;

// The dates of a damaged movement file: a value that is no date becomes 01.01.1900, with a log line, as
// a bad date of a package does; past the first lines only their number is logged.
class DateRepair {
public:
    explicit DateRepair(IHost& host) : host_(host) {}

    void check(TMovement* records, size_t first, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            TMovement& m = records[i];
            // the usual record has four good dates, so the test of all four is one branch
            if (IsDateValue(m.DT) && IsDateValue(m.DD) && IsDateValue(m.InDate) && IsDateValue(m.BaseDate)) continue;
            if (!IsDateValue(m.DT) || !IsDateValue(m.DD)) {
                m.DT = m.DD = kDate1900;
                note(first + i, "ДатаДок");
            }
            if (!IsDateValue(m.InDate)) {
                m.InDate = kDate1900;
                note(first + i, "ВходДата");
            }
            if (!IsDateValue(m.BaseDate)) {
                m.BaseDate = kDate1900;
                note(first + i, "ОснДата");
            }
        }
    }

    void finish() {
        if (repaired_ > kLoggedLines)
            host_.log(W("Всего испорченных дат в файле \"") + kMovementFile + "\": " + std::to_string(repaired_) +
                      W(", все заменены на 01.01.1900"));
    }

private:
    static constexpr size_t kLoggedLines = 100;
    static constexpr TDateTime kDate1900 = 2.0;  // 01.01.1900

    void note(size_t record, const char* field) {
        if (++repaired_ > kLoggedLines) return;
        host_.log(W("Ошибка даты \"") + W(field) + W("\" в движении ") + std::to_string(record) + W(" файла \"") +
                  kMovementFile + W("\": заменена на 01.01.1900"));
    }

    IHost& host_;
    size_t repaired_ = 0;
};

// What the files of one load held, to compare with the check file.
struct Found {
    StoreCheck check;
    bool movementsRead = false, dictionaryRead = false;
};

// The movement file into the empty table: whole records only, at most the table's capacity.
size_t readMovements(IHost& host, Source& db, Store& store, Found& found) {
    store.table.SizeToCapacity();
    if (!db.open()) {
        host.message(W("База данных не найдена!"), W("Ошибка файла"), MsgIcon::Error);
        return 0;
    }
    const uint64_t records = db.size() / sizeof(TMovement);
    const size_t wanted = records < MovementTable::kCapacity ? static_cast<size_t>(records) : MovementTable::kCapacity;
    char* const table = reinterpret_cast<char*>(store.table.data());
    Checksum64 sum;
    DateRepair dates(host);
    size_t count = 0;
    while (count < wanted) {
        const size_t chunk = std::min(kChunkRecords, wanted - count);
        char* const into = table + count * sizeof(TMovement);
        const int64_t got = db.read(into, chunk * sizeof(TMovement));
        if (got < 0) {
            store.table.CutToCount(count + chunk);  // every record that may have been written to
            store.table.CutToCount(0);
            host.setCursor(Cursor::Default);
            readError(kMovementFile);
        }
        sum.update(into, static_cast<size_t>(got));
        const size_t whole = static_cast<size_t>(got) / sizeof(TMovement);
        dates.check(store.table.data() + count, count, whole);
        count += whole;
        if (static_cast<size_t>(got) < chunk * sizeof(TMovement)) {
            // A part record (the file shrank while it was read) is not kept.
            std::memset(into + whole * sizeof(TMovement), 0, static_cast<size_t>(got) - whole * sizeof(TMovement));
            break;
        }
    }
    dates.finish();
    if (records > MovementTable::kCapacity)
        host.message(W("В файле базы данных ") + std::to_string(records) + W(" движений, больше чем ") +
                         std::to_string(MovementTable::kCapacity) + W(": загружены первые ") +
                         std::to_string(MovementTable::kCapacity) + ".",
                     W("Ошибка файла"), MsgIcon::Warning);
    found.movementsRead = true;
    found.check.records = count;
    found.check.movementBytes = db.size();
    found.check.movementSum = sum.value();
    return count;
}

// The dictionary file into the dictionaries, piece by piece: at most kDictionaryFileLimit bytes of it.
// False when it could not be opened.
bool readDictionary(IHost& host, Source& di, Store& store, Found& found) {
    if (!di.open()) {
        host.message(W("Словарь базы данных не найден!"), W("Ошибка файла"), MsgIcon::Error);
        return false;
    }
    DictionaryFileReader reader(store.dict);
    Checksum64 sum;
    const uint64_t limit = std::min<uint64_t>(di.size(), kDictionaryFileLimit);
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(kDictionaryChunk, limit + 1)));
    uint64_t done = 0;
    while (done < limit) {
        const int64_t got = di.read(piece.data(), static_cast<size_t>(std::min<uint64_t>(piece.size(), limit - done)));
        if (got < 0) {
            // The movements without their dictionary are no use: the next run loads both again.
            store.table.CutToCount(0);
            host.setCursor(Cursor::Default);
            readError(kDictionaryFile);
        }
        if (got == 0) break;
        sum.update(piece.data(), static_cast<size_t>(got));
        reader.feed({piece.data(), static_cast<size_t>(got)});
        done += static_cast<uint64_t>(got);
    }
    reader.finish();
    std::string over;
    if (reader.linesOverCapacity() > 0) {
        const Dictionary* d = store.dict.byKind(static_cast<DictKind>(reader.firstKeyOverCapacity()[0]),
                                                std::stoi(reader.firstKeyOverCapacity().substr(1)));
        over = W("В файле \"") + kDictionaryFile + W("\" у словаря ") + reader.firstKeyOverCapacity() +
               W(" больше записей, чем в нем помещается (") + std::to_string(d ? d->capacity() : 0) +
               W("); не загружено лишних записей: ") + std::to_string(reader.linesOverCapacity()) + ".";
    }
    if (reader.overTextLimit() || di.size() > kDictionaryFileLimit) {
        if (!over.empty()) over += "\r";
        over += W("Файл \"") + kDictionaryFile + W("\" больше, чем может занимать словарь (") +
                std::to_string(kDictionaryTextLimit >> 20) + W(" МБ текстов): загружено только его начало.");
    }
    if (!over.empty()) host.message(over, W("Ошибка файла"), MsgIcon::Warning);
    found.dictionaryRead = true;
    found.check.dictionaryBytes = di.size();
    found.check.dictionarySum = sum.value();
    return true;
}

// The load of an empty table from the two files and the check file beside them.
void loadPair(IHost& host, Source& db, Source& di, Source& check, Store& store, LoadReport* report) {
    Found found;
    const size_t count = readMovements(host, db, store, found);
    store.table.CutToCount(count);
    const std::string imported = W("Импортировано: ") + std::to_string(count) + W(" движений");
    host.ps(imported);
    if (readDictionary(host, di, store, found)) {
        host.ps(imported + W(" / Загружен словарь!"));
        store.dict.SortAll();
        host.ps(imported + W(" / Индексирован словарь!"));
    }
    if (report) report->filesRead = true;

    // A folder of older saves has no check file, and one of the pair missing was reported above.
    if (!check.open() || !found.movementsRead || !found.dictionaryRead) return;
    std::string text(static_cast<size_t>(std::min<uint64_t>(check.size(), kCheckFileLimit + 1)), '\0');
    const int64_t got = check.read(text.data(), text.size());
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    const std::optional<StoreCheck> expected =
        text.size() <= kCheckFileLimit ? ParseStoreCheck(text) : std::nullopt;
    const std::string difference =
        expected ? StoreCheckDifference(*expected, found.check)
                 : W("файл проверки \"") + kCheckFile + W("\" поврежден");
    if (difference.empty()) return;
    if (report) report->mismatch = true;
    host.message(StoreMismatchMessage(difference), W("Ошибка файла"), MsgIcon::Error);
}


}  // namespace

std::chrono::milliseconds StoreWait() { return std::chrono::milliseconds(storeWaitMs.load()); }

void SetStoreWait(std::chrono::milliseconds wait) { storeWaitMs.store(wait.count() < 0 ? 0 : wait.count()); }

std::string StoreBusyMessage(bool saving) {
    const int64_t ms = StoreWait().count();
    // a no-break space keeps the number with its unit on one line of the message box
    const std::string waited = std::to_string((ms + 999) / 1000) + W("\u00A0с");
    return saving ? W("Файлы базы данных заняты другим пользователем (ожидание ") + waited +
                        W("): данные не сохранены, файлы базы данных не изменены. Повторите позже.")
                  : W("Файлы базы данных заняты другим пользователем (ожидание ") + waited +
                        W("): данные не загружены. Повторите позже.");
}

os::LockResult LockStore(IHost& host, const std::string& folder, os::LockMode mode, os::FileLock& lock) {
    const std::string path = folder + kLockFile;
    // The first try does not wait; the others wait in slices, so that the window stays alive meanwhile.
    os::LockResult result = lock.lock(path, mode, std::chrono::milliseconds(0));
    if (result != os::LockResult::Busy) return result;
    const auto deadline = std::chrono::steady_clock::now() + StoreWait();
    host.ps(W("Ожидание: файлы базы данных заняты другим пользователем / ") + TimeToStr(Now()));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return os::LockResult::Busy;
        result = lock.lock(path, mode, std::min(left, std::chrono::milliseconds(250)));
        if (result != os::LockResult::Busy) return result;
        host.pump();
    }
}

SaveResult SaveStoreLocked(IHost& host, const std::string& folder, const Store& store) {
    const std::string db = folder + kMovementFile, di = folder + kDictionaryFile, sumFile = folder + kCheckFile;
    const size_t n = store.table.count();
    auto notSaved = [&] {
        reportNotSaved(host);
        host.ps(W("Сохранено: ") + std::to_string(n) + W(" движений и словарь данных"));
        return SaveResult::Failed;
    };
    recoverDeadSave(folder);

    // The texts of the dictionaries fit what a load reads back, or the pair would not load whole.
    if (DictionaryTextBytes(store.dict) > kDictionaryTextLimit) {
        host.message(W("Тексты словарей занимают больше ") + std::to_string(kDictionaryTextLimit >> 20) +
                         W(" МБ: такой словарь не может быть загружен."),
                     W("Ошибка файла"), MsgIcon::Error);
        return notSaved();
    }
    // A folder or another kind of entry standing in a file's place could never be replaced by it: then
    // nothing is written, rather than a save that could not be completed.
    for (const std::string* target : {&db, &di, &sumFile}) {
        const os::Kind kind = os::KindOf(*target);
        if (kind != os::Kind::Missing && kind != os::Kind::Regular) return notSaved();
    }
    const SaveNames save(folder, newToken());
    StoreCheck check;
    check.records = n;
    check.movementBytes = n * sizeof(TMovement);
    const std::string text = DictionaryFileText(store.dict);
    check.dictionaryBytes = text.size();
    const bool written =
        writeNewFile(save.db, reinterpret_cast<const char*>(store.table.data()), check.movementBytes, db,
                     &check.movementSum) &&
        writeNewFile(save.di, text.data(), text.size(), di, &check.dictionarySum);
    const std::string checkText = StoreCheckText(check);
    if (!written || !writeNewFile(save.sum, checkText.data(), checkText.size(), sumFile, nullptr)) {
        for (const std::string* tmp : {&save.db, &save.di, &save.sum}) os::RemoveFile(*tmp);
        return notSaved();
    }
    os::FlushFolder(folder);
    step("written");

    // The commit: the mark, itself written under a name of its own and renamed into place in one step.
    const std::string markTmp = folder + kCommitMark + "." + save.token + ".tmp";
    const std::string markText = std::string(kMarkHeader) + "\r\n" + save.token + "\r\n";
    if (!writeNewFile(markTmp, markText.data(), markText.size(), std::string(), nullptr) ||
        !replaceFile(markTmp, folder + kCommitMark)) {
        for (const std::string* tmp : {&save.db, &save.di, &save.sum, &markTmp}) os::RemoveFile(*tmp);
        return notSaved();
    }
    os::FlushFolder(folder);
    step("committed");

    // From here the new files are the store: a rename that fails leaves the mark, and the next holder of
    // the lock completes it, while readers take the files it names.
    bool renamed = true;
    const std::pair<const std::string*, const std::string*> renames[] = {
        {&save.db, &db}, {&save.di, &di}, {&save.sum, &sumFile}};
    for (const auto& [from, to] : renames) {
        if (!replaceFile(*from, *to)) {
            renamed = false;
            break;
        }
        step("renamed " + to->substr(folder.size()));
    }
    os::FlushFolder(folder);
    if (renamed) {
        os::RemoveFile(folder + kCommitMark);
        os::FlushFolder(folder);
    } else {
        host.log(W("Файлы базы данных записаны, но не все переименованы: их переименует следующая загрузка "
                   "или сохранение"));
    }
    step("done");
    host.ps(W("Сохранено: ") + std::to_string(n) + W(" движений и словарь данных"));
    return SaveResult::Saved;
}

SaveResult SaveStore(IHost& host, const std::string& folder, const Store& store, os::FileLock* keep) {
    os::FileLock lock;
    switch (LockStore(host, folder, os::LockMode::Exclusive, lock)) {
        case os::LockResult::Locked: {
            const SaveResult result = SaveStoreLocked(host, folder, store);
            if (keep) *keep = std::move(lock);
            return result;
        }
        case os::LockResult::Busy:
            host.message(StoreBusyMessage(true), W("Ошибка файла"), MsgIcon::Warning);
            return SaveResult::Busy;
        case os::LockResult::Failed:
            break;
    }
    // No lock file can be made here: a folder the program may not write, where no save succeeds either.
    host.log(W("Файл блокировки \"") + kLockFile + W("\" не открыт: ") + PlatformErrorText(os::LastError()));
    reportNotSaved(host);
    host.ps(W("Сохранено: ") + std::to_string(store.table.count()) + W(" движений и словарь данных"));
    return SaveResult::Failed;
}

bool DBSaveToWBZ(IHost& host, const std::string& folder, const Store& store) {
    return SaveStore(host, folder, store) == SaveResult::Saved;
}

bool DBLoadStage(IHost& host, const std::string& folder, Store& store, LoadReport* report) {
    host.setCursor(Cursor::HourGlass);
    host.clearLog();
    host.ps(W("Загрузка данных / ") + TimeToStr(Now()));
    if (store.table.empty()) {
        // The shared lock keeps every save out while the files are read. A mark found under it is that of
        // a save that died: its renames are completed under the exclusive lock, or, when that cannot be
        // had, the files it names are read.
        os::FileLock lock;
        os::LockResult locked = LockStore(host, folder, os::LockMode::Shared, lock);
        if (locked == os::LockResult::Locked && os::Exists(folder + kCommitMark)) {
            lock.unlock();
            if (LockStore(host, folder, os::LockMode::Exclusive, lock) == os::LockResult::Locked)
                recoverDeadSave(folder);
            else
                locked = LockStore(host, folder, os::LockMode::Shared, lock);
        }
        if (locked == os::LockResult::Busy) {
            host.setCursor(Cursor::Default);
            if (report) report->busy = true;
            host.message(StoreBusyMessage(false), W("Ошибка файла"), MsgIcon::Warning);
            return false;
        }
        // Without a lock file (a folder this user may only read) the files are read as they are; the check
        // file finds a pair that changed meanwhile.
        step("locked");
        const PairPaths paths = pairPaths(folder, readMark(folder));
        FileSource db(paths.db), di(paths.di), check(paths.sum);
        loadPair(host, db, di, check, store, report);
    }
    if (store.table.empty()) {
        host.setCursor(Cursor::Default);
        host.message(W("Данных не обнаружено!"));
        return false;
    }
    return true;
}

bool LoadStoreBytes(IHost& host, const std::string_view* movements, const std::string_view* dictionary,
                    const std::string_view* check, Store& store, LoadReport* report) {
    MemorySource db(movements), di(dictionary), sum(check);
    store.table.CutToCount(0);
    loadPair(host, db, di, sum, store, report);
    return !store.table.empty();
}

}  // namespace kv
