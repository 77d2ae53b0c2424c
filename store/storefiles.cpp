// The store files: KvDB.wbz holds the movement records as they lie in memory, KvDI.wbz one line per
// dictionary entry. Both are replaced together through temporary files in the same folder.
#include "store/storefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "store/checksum.h"
#include "store/dictfile.h"
#include "store/error.h"
#include "store/storecheck.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv {
namespace {

// Writes the whole block; false on any error.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const size_t part = size < (size_t{1} << 30) ? size : (size_t{1} << 30);
        const ssize_t n = ::write(fd, data, part);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a temporary file beside the store file and flushes it to the disk. False when it could not be
// created or written; a temporary file that was created is removed again.
bool writeTemp(const std::string& tmp, const char* data, size_t size) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A save writes both files under temporary names first. Once both are whole on the disk it creates the
// commit mark, and only then renames them into place one after the other. A save killed between the two
// renames thus leaves the mark behind, and the next load or save finishes the renames, so that the two
// files never stay of different saves: the codes of the movements point into this dictionary file.
std::string commitMark(const std::string& folder) { return folder + kMovementFile + ".commit"; }

bool createMark(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Completes the renames of a save that was cut off after its commit mark; without a mark a temporary file
// is the rest of an unfinished save and is left for the next save to overwrite.
void finishInterruptedSave(const std::string& folder) {
    const std::string mark = commitMark(folder);
    if (!exists(mark)) return;
    for (const char* name : {kMovementFile, kDictionaryFile, kCheckFile}) {
        const std::string file = folder + name, tmp = file + ".tmp";
        if (exists(tmp)) ::rename(tmp.c_str(), file.c_str());
    }
    syncFolder(folder);
    ::unlink(mark.c_str());
    syncFolder(folder);
}

// Where the load reads a store file from: the file in the folder, or its bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    virtual bool open() const = 0;
    virtual uint64_t size() const = 0;
    // Reads up to size bytes; returns the count read (less only at the end), -1 on an error.
    virtual int64_t read(char* into, size_t size) = 0;
};

class FileSource : public Source {
public:
    // O_NONBLOCK: a pipe standing in the file's place must not wait for a writer; only regular files are read.
    explicit FileSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        size_ = fd_ >= 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    ~FileSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool open() const override { return fd_ >= 0; }
    uint64_t size() const override { return size_; }
    int64_t read(char* into, size_t size) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd_, into + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

private:
    int fd_;
    uint64_t size_ = 0;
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
    throw RunError(W("Ошибка чтения файла \"") + name + "\": " + W(std::strerror(errno)));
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

bool DBSaveToWBZ(IHost& host, const std::string& folder, const Store& store) {
    const std::string db = folder + kMovementFile, di = folder + kDictionaryFile, sumFile = folder + kCheckFile;
    const std::string dbTmp = db + ".tmp", diTmp = di + ".tmp", sumTmp = sumFile + ".tmp", dbOld = db + ".old";
    const size_t n = store.table.count();
    // the temporary files of a save cut off after its mark are the store now; they are written over below
    finishInterruptedSave(folder);

    StoreCheck check;
    check.records = n;
    check.movementBytes = n * sizeof(TMovement);
    check.movementSum = ChecksumOf(store.table.data(), check.movementBytes);
    bool dbOk = writeTemp(dbTmp, reinterpret_cast<const char*>(store.table.data()), n * sizeof(TMovement));
    const std::string text = DictionaryFileText(store.dict);
    check.dictionaryBytes = text.size();
    check.dictionarySum = ChecksumOf(text.data(), text.size());
    bool diOk = writeTemp(diTmp, text.data(), text.size());
    const std::string checkText = StoreCheckText(check);
    bool sumOk = writeTemp(sumTmp, checkText.data(), checkText.size());

    // The three files belong together: the codes of the movements point into this dictionary file, and
    // the check file tells both apart. So all are replaced, or none.
    const std::string mark = commitMark(folder);
    if (dbOk && diOk && sumOk) {
        syncFolder(folder);
        if (!createMark(mark)) dbOk = false;
    }
    if (dbOk && diOk && sumOk) {
        syncFolder(folder);
        // Keep a link to the old movement file, to bring it back when the dictionary file cannot follow.
        ::unlink(dbOld.c_str());
        const bool hadOld = exists(db);
        const bool kept = hadOld && ::link(db.c_str(), dbOld.c_str()) == 0;
        if (::rename(dbTmp.c_str(), db.c_str()) != 0) {
            dbOk = false;
        } else if (::rename(diTmp.c_str(), di.c_str()) != 0) {
            diOk = false;
            // the mark goes first: a later load must not finish this save after the old pair is back
            ::unlink(mark.c_str());
            syncFolder(folder);
            if (kept)
                dbOk = ::rename(dbOld.c_str(), db.c_str()) != 0;  // the old pair is whole again
            else if (!hadOld)
                dbOk = ::unlink(db.c_str()) != 0;
        } else if (::rename(sumTmp.c_str(), sumFile.c_str()) != 0) {
            sumOk = false;
        }
        if (kept) ::unlink(dbOld.c_str());
        syncFolder(folder);
    }
    // made lasting before any later save writes temporary files that an old mark would pass for whole
    if (::unlink(mark.c_str()) == 0) syncFolder(folder);
    if (!(dbOk && diOk)) {
        ::unlink(dbTmp.c_str());
        ::unlink(diTmp.c_str());
    }
    ::unlink(sumTmp.c_str());
    // A file that was written but could not be put in place is not saved either, nor is its partner.
    const bool saved = dbOk && diOk && sumOk;
    if (!saved) {
        host.message(W("База данных не сохранена!"), W("Ошибка файла"), MsgIcon::Error);
        host.message(W("Словарь базы данных не сохранен!"), W("Ошибка файла"), MsgIcon::Error);
    }
    host.ps(W("Сохранено: ") + std::to_string(n) + W(" движений и словарь данных"));
    return saved;
}

bool DBLoadStage(IHost& host, const std::string& folder, Store& store, LoadReport* report) {
    host.setCursor(Cursor::HourGlass);
    host.clearLog();
    host.ps(W("Загрузка данных / ") + TimeToStr(Now()));
    if (store.table.empty()) {
        finishInterruptedSave(folder);
        // All files are opened before any is read: an import elsewhere that replaces them meanwhile
        // leaves this load with the files it found, not old movements with a new dictionary.
        FileSource db(folder + kMovementFile), di(folder + kDictionaryFile), check(folder + kCheckFile);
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
