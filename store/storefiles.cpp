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

#include "store/atomic_file.h"
#include "store/checksum.h"
#include "store/dictfile.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/settings.h"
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
// A temporary file of the settings file older than this belongs to a write that died.
constexpr std::chrono::seconds kDeadSettingsWrite{60};
constexpr std::string_view kCommitHeader = "kalvera-commit 1", kRollbackHeader = "kalvera-rollback 1";
constexpr const char* kStoreFiles[] = {kMovementFile, kDictionaryFile, kCheckFile};
constexpr size_t kStoreFileCount = std::size(kStoreFiles);

// The files of one save, each of the three under a name that holds the save's token: its new file
// ("KvDB.wbz.<token>.tmp"), and a second name of the file it replaces, kept until the renames are done
// ("KvDB.wbz.<token>.old.tmp"), to bring that back should a later rename fail. A mark of an earlier version
// of the program is empty; its save used the names "KvDB.wbz.tmp" and "KvDI.wbz.tmp" and kept nothing.
struct SaveNames {
    std::string token;
    std::string target[kStoreFileCount], fresh[kStoreFileCount], kept[kStoreFileCount];
    SaveNames(const std::string& folder, const std::string& saveToken) : token(saveToken) {
        for (size_t i = 0; i < kStoreFileCount; ++i) {
            target[i] = folder + kStoreFiles[i];
            if (token.empty()) {
                if (i < 2) fresh[i] = target[i] + ".tmp";
            } else {
                fresh[i] = target[i] + "." + token + ".tmp";
                kept[i] = target[i] + "." + token + ".old.tmp";
            }
        }
    }
    bool owns(const std::string& path) const {
        for (size_t i = 0; i < kStoreFileCount; ++i)
            if (path == fresh[i] || path == kept[i]) return true;
        return false;
    }
};

// The commit mark: a save that stands, whose new files are the store (commit), or one that is being
// taken back (rollback): it lists the files that the save had replaced, whose kept files are the store,
// and those it had put where none stood before, which go again.
struct Mark {
    bool rollback = false;
    SaveNames names;
    bool restore[kStoreFileCount] = {};
    bool created[kStoreFileCount] = {};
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

// The mark's text: the header, the token, and for a rollback the files to remove.
std::string markText(const Mark& mark) {
    std::string text(mark.rollback ? kRollbackHeader : kCommitHeader);
    text += "\r\n" + mark.names.token + "\r\n";
    for (size_t i = 0; i < kStoreFileCount && mark.rollback; ++i) {
        if (mark.restore[i]) text += std::string("restore ") + kStoreFiles[i] + "\r\n";
        if (mark.created[i]) text += std::string("remove ") + kStoreFiles[i] + "\r\n";
    }
    return text;
}

// The mark of a text; nullopt for a text that is no mark.
std::optional<Mark> parseMark(const std::string& folder, std::string_view text) {
    if (text.empty()) return Mark{false, SaveNames(folder, std::string()), {}, {}};  // of an earlier version
    const std::string_view header = NextLine(text), token = NextLine(text);
    if ((header != kCommitHeader && header != kRollbackHeader) || token.size() != 16) return std::nullopt;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    Mark mark{header == kRollbackHeader, SaveNames(folder, std::string(token)), {}, {}};
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        bool known = false;
        for (size_t i = 0; i < kStoreFileCount; ++i) {
            if (line == std::string("restore ") + kStoreFiles[i]) known = mark.restore[i] = true;
            if (line == std::string("remove ") + kStoreFiles[i]) known = mark.created[i] = true;
        }
        if (!known || !mark.rollback) return std::nullopt;
    }
    return mark;
}

// The mark in the folder: nullopt when there is none; a mark that is no mark counts as none.
std::optional<Mark> readMark(const std::string& folder) {
    std::string text;
    if (!os::ReadWholeFile(folder + kCommitMark, text)) return std::nullopt;
    return parseMark(folder, text);
}


// The files a reader takes: those that a dead save's mark says are the store, where they still wait to be
// renamed; an empty path for a file that is none.
struct PairPaths {
    std::string db, di, sum;
};
PairPaths pairPaths(const std::string& folder, const std::optional<Mark>& mark) {
    std::string path[kStoreFileCount];
    for (size_t i = 0; i < kStoreFileCount; ++i) {
        path[i] = folder + kStoreFiles[i];
        if (!mark) continue;
        if (mark->rollback && mark->created[i]) {
            path[i].clear();
        } else if (mark->rollback ? mark->restore[i] : true) {
            const std::string& waiting = mark->rollback ? mark->names.kept[i] : mark->names.fresh[i];
            if (!waiting.empty() && os::IsRegularFile(waiting)) path[i] = waiting;
        }
    }
    return {path[0], path[1], path[2]};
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

// Puts what a mark says is the store into place: a commit's new files over the old ones, a rollback's
// kept files back (and the files it created removed). False when a step failed: the mark then stays.
bool completeMark(const Mark& mark) {
    bool complete = true;
    for (size_t i = 0; i < kStoreFileCount; ++i) {
        const std::string& to = mark.names.target[i];
        if (mark.rollback && mark.created[i]) {
            if (os::Exists(to) && !os::RemoveFile(to)) complete = false;
            continue;
        }
        if (mark.rollback && !mark.restore[i]) continue;  // a file the save had not replaced yet
        const std::string& from = mark.rollback ? mark.names.kept[i] : mark.names.fresh[i];
        if (!from.empty() && os::Exists(from) && !replaceFile(from, to)) complete = false;
    }
    return complete;
}

// Under the exclusive lock: completes what the mark of a save that died says, then removes what dead
// saves left beside the pair (their temporary and kept files, the old movement file of earlier
// versions). False when a step of the mark failed: the mark then stays, and readers take its files.
bool recoverDeadSave(const std::string& folder) {
    const bool hadMark = os::Exists(folder + kCommitMark);
    const std::optional<Mark> mark = hadMark ? readMark(folder) : std::nullopt;
    bool complete = true;
    if (mark) {
        complete = completeMark(*mark);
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
        if (!complete && mark && mark->names.owns(path)) continue;
        if (entry.kind == os::Kind::Regular) os::RemoveFile(path);
    }
    // A write of the settings file killed half-way: the import date is written under this lock, but the
    // window writes the period at its close without it, so only a file older than any write takes is
    // taken for one of a program that died.
    RemoveDeadTemporaries(folder + settings::kFileName, kDeadSettingsWrite);
    return complete;
}

// ---------------------------------------------------------------------------------------------------
// Writing

// The movement file is read and written in pieces of this size on the threads, so that the copies between
// the table and the system's file cache, and the first touch of the table's fresh memory, are spread.
constexpr size_t kFilePiece = size_t{8} << 20;

// Whether a block of this size is read or written in pieces on the threads.
bool inPieces(size_t bytes) { return ThreadCount() > 1 && bytes >= 2 * kFilePiece; }

// Writes a new file (its name must be free) from one block, flushed to the disk, with the checksum of
// what was written taken piece by piece while each piece is still in the cache (a large block is written
// in pieces on the threads, and summed in order on the calling thread as they are through). False when
// it could not be created or written whole; a file that was created is removed again.
bool writeNewFile(const std::string& path, const char* data, size_t size, const std::string& model,
                  uint64_t* checksum) {
    os::File file = os::File::CreateNew(path);
    if (!file) return false;
    std::atomic<int> code{0};
    Checksum64 sum;
    bool ok = true;
    if (inPieces(size)) {
        std::atomic<bool> written{true};
        ParallelPieces(
            PieceCount(size, kFilePiece),
            [&](unsigned, size_t p) {
                const size_t begin = PieceBegin(p, size, kFilePiece), end = PieceBegin(p + 1, size, kFilePiece);
                if (written && !file.writeAt(begin, data + begin, end - begin) && written.exchange(false))
                    code = os::LastError();
            },
            [&](size_t p) {
                const size_t begin = PieceBegin(p, size, kFilePiece), end = PieceBegin(p + 1, size, kFilePiece);
                sum.update(data + begin, end - begin);
            });
        ok = written;
    } else {
        constexpr size_t kPiece = size_t{256} << 10;
        for (size_t at = 0; ok && at < size; at += kPiece) {
            const size_t n = std::min(kPiece, size - at);
            ok = file.write(data + at, n);
            if (!ok) code = os::LastError();
            sum.update(data + at, n);
        }
    }
    if (ok && !file.flush()) ok = false, code = os::LastError();
    if (!file.close() && ok) ok = false, code = os::LastError();
    if (!ok) {
        os::RemoveFile(path);
        os::RestoreLastError(code);
        return false;
    }
    // A file shared by several users keeps the rights of the one it replaces.
    if (os::Exists(model)) os::KeepAccessRights(model, path);
    if (checksum) *checksum = sum.value();
    return true;
}

// Writes the mark under a name of its own and renames it into place, in one step.
bool writeMark(const std::string& folder, const Mark& mark) {
    const std::string temporary = folder + kCommitMark + "." + mark.names.token + ".tmp";
    const std::string text = markText(mark);
    if (writeNewFile(temporary, text.data(), text.size(), std::string(), nullptr) &&
        replaceFile(temporary, folder + kCommitMark))
        return true;
    const int code = os::LastError();
    os::RemoveFile(temporary);
    os::RestoreLastError(code);
    return false;
}

// Why a save did not come about: the store file (or the mark) that could not be written, and the reason.
struct NotSaved {
    std::string file;    // the name in the folder
    std::string reason;  // Windows-1251
};

NotSaved systemReason(const char* file, int code) { return {file, PlatformErrorText(code)}; }

// The two specified messages; the first says which file could not be written and why.
void reportNotSaved(IHost& host, const NotSaved& why) {
    std::string text = W("База данных не сохранена!");
    if (!why.file.empty()) text += W("\rФайл \"") + why.file + W("\" не записан: ") + why.reason;
    host.message(text, W("Ошибка файла"), MsgIcon::Error);
    host.message(W("Словарь базы данных не сохранен!"), W("Ошибка файла"), MsgIcon::Error);
}

// ---------------------------------------------------------------------------------------------------
// Reading

// Where the load reads a store file from: the file in the folder, or its bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    virtual bool open() const = 0;
    // Why it could not be opened: the system's code (0 for bytes that are not there).
    virtual int error() const { return 0; }
    // What stands in its place when it could not be opened: Missing when nothing.
    virtual os::Kind kind() const { return os::Kind::Missing; }
    virtual uint64_t size() const = 0;
    // Reads up to size bytes; returns the count read (less only at the end), -1 on an error.
    virtual int64_t read(char* into, size_t size) = 0;
    // The same at an offset, without moving the position: several threads may read at once.
    virtual int64_t readAt(uint64_t offset, char* into, size_t size) const = 0;
};

// A file opened for reading only when it is a regular file: a pipe in its place never makes the load wait.
class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) : file_(os::File::OpenRead(path)) {
        if (!file_ && !path.empty()) {
            error_ = os::LastError();
            kind_ = os::KindOf(path);
        }
        size_ = file_.size();
    }
    bool open() const override { return file_.isOpen(); }
    int error() const override { return error_; }
    os::Kind kind() const override { return kind_; }
    uint64_t size() const override { return size_; }
    int64_t read(char* into, size_t size) override { return file_.read(into, size); }
    int64_t readAt(uint64_t offset, char* into, size_t size) const override { return file_.readAt(offset, into, size); }

private:
    os::File file_;
    uint64_t size_ = 0;
    int error_ = 0;
    os::Kind kind_ = os::Kind::Missing;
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
    int64_t readAt(uint64_t offset, char* into, size_t size) const override {
        if (offset >= bytes_.size()) return 0;
        const size_t n = std::min<size_t>(size, bytes_.size() - static_cast<size_t>(offset));
        std::memcpy(into, bytes_.data() + offset, n);
        return static_cast<int64_t>(n);
    }

private:
    std::string_view bytes_;
    bool open_;
    size_t at_ = 0;
};

[[noreturn]] void readError(const char* name, int code = os::LastError()) {
    throw RunError(W("Ошибка чтения файла \"") + name + "\": " + PlatformErrorText(code));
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

// The first `wanted` records of the movement file into the empty table, in pieces of whole records read
// on the threads at their offsets; each piece is summed and its dates checked on the calling thread in
// order, as the reading one piece after the other does. Returns the whole records read: fewer only where
// the file shrank meanwhile, and then nothing that a later piece read is kept.
size_t readMovementsInPieces(IHost& host, Source& db, Store& store, size_t wanted, Checksum64& sum,
                             DateRepair& dates) {
    constexpr size_t kPieceRecords = kFilePiece / sizeof(TMovement);
    char* const table = reinterpret_cast<char*>(store.table.data());
    const size_t pieces = PieceCount(wanted, kPieceRecords);
    std::vector<int64_t> got(pieces, 0);
    std::atomic<bool> failed{false};
    std::atomic<int> code{0};
    size_t count = 0;
    bool cut = false;  // a piece came short: the records end there
    ParallelPieces(
        pieces,
        [&](unsigned, size_t p) {
            if (failed) return;
            const size_t begin = PieceBegin(p, wanted, kPieceRecords), end = PieceBegin(p + 1, wanted, kPieceRecords);
            got[p] = db.readAt(uint64_t{begin} * sizeof(TMovement), table + begin * sizeof(TMovement),
                               (end - begin) * sizeof(TMovement));
            if (got[p] < 0 && !failed.exchange(true)) code = os::LastError();
        },
        [&](size_t p) {
            if (cut || got[p] < 0) return;
            const size_t begin = PieceBegin(p, wanted, kPieceRecords), end = PieceBegin(p + 1, wanted, kPieceRecords);
            char* const into = table + begin * sizeof(TMovement);
            const size_t bytes = static_cast<size_t>(got[p]);
            sum.update(into, bytes);
            const size_t whole = bytes / sizeof(TMovement);
            dates.check(store.table.data() + begin, begin, whole);
            count = begin + whole;
            if (bytes < (end - begin) * sizeof(TMovement)) {
                std::memset(into + whole * sizeof(TMovement), 0, bytes - whole * sizeof(TMovement));
                cut = true;
            }
        });
    if (failed) {
        store.table.CutToCount(wanted);  // every record that may have been written to
        store.table.CutToCount(0);
        host.setCursor(Cursor::Default);
        readError(kMovementFile, code);
    }
    // what the pieces after the short one read lies beyond the records kept (a file that shrank meanwhile)
    if (cut) std::memset(table + count * sizeof(TMovement), 0, (wanted - count) * sizeof(TMovement));
    return count;
}

// The movement file into the empty table: whole records only, at most the table's capacity.
size_t readMovements(IHost& host, Source& db, Store& store, Found& found) {
    store.table.SizeToCapacity();
    if (!db.open()) {
        host.message(W("База данных не найдена!"), W("Ошибка файла"), MsgIcon::Error);
        return 0;
    }
    const uint64_t records = db.size() / sizeof(TMovement);
    size_t wanted = records < MovementTable::kCapacity ? static_cast<size_t>(records) : MovementTable::kCapacity;
    char* const table = reinterpret_cast<char*>(store.table.data());
    Checksum64 sum;
    DateRepair dates(host);
    size_t count = 0;
    if (inPieces(wanted * sizeof(TMovement))) {
        count = readMovementsInPieces(host, db, store, wanted, sum, dates);
        wanted = count;  // the loop below has nothing left to read
    }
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
        host.notice(W("В файле базы данных ") + std::to_string(records) + W(" движений, больше чем ") +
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
    if (!over.empty()) host.notice(over, W("Ошибка файла"), MsgIcon::Warning);
    found.dictionaryRead = true;
    found.check.dictionaryBytes = di.size();
    found.check.dictionarySum = sum.value();
    return true;
}

// The difference of a half of the pair that could not be opened, for the check file's message.
std::string missingText(const char* name, const Source& file) {
    const int code = file.error();
    if (file.kind() == os::Kind::Missing && (code == 0 || os::FailureOf(code) == os::Failure::NotFound))
        return W("файл \"") + name + W("\" не найден");
    const std::string reason = file.kind() == os::Kind::Folder  ? W("это папка, а не файл")
                               : file.kind() == os::Kind::Other ? W("это не обычный файл")
                                                                : PlatformErrorText(code);
    return W("файл \"") + name + W("\" не прочитан: ") + reason;
}

// Whether another program holds a file open so that it cannot be read (on Windows, without sharing it).
bool heldByAnother(const Source& file) { return !file.open() && os::FailureOf(file.error()) == os::Failure::InUse; }

// The load of an empty table from the two files and the check file beside them. False, with nothing read,
// when another program holds one of the pair.
bool loadPair(IHost& host, Source& db, Source& di, Source& check, Store& store, LoadReport* report) {
    if (heldByAnother(db) || heldByAnother(di)) {
        if (report) report->busy = true;
        host.setCursor(Cursor::Default);
        host.notice(StoreBusyMessage(false), W("Ошибка файла"), MsgIcon::Warning);
        return false;
    }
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

    // A folder of older saves has no check file. With one, a half of the pair that is missing is a pair
    // that does not agree with it: the movements without their names, or names without movements, are no
    // store of any import.
    if (!check.open()) return true;
    std::string text(static_cast<size_t>(std::min<uint64_t>(check.size(), kCheckFileLimit + 1)), '\0');
    const int64_t got = check.read(text.data(), text.size());
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    const std::optional<StoreCheck> expected =
        text.size() <= kCheckFileLimit ? ParseStoreCheck(text) : std::nullopt;
    std::string difference;
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!difference.empty()) difference += "; ";
        difference += part;
    };
    if (!found.movementsRead) add(missingText(kMovementFile, db));
    if (!found.dictionaryRead) add(missingText(kDictionaryFile, di));
    if (!expected) {
        add(W("файл проверки \"") + kCheckFile + W("\" поврежден"));
    } else {
        // the halves that were read, each against its own part of the check
        StoreCheck compared = *expected;
        if (found.movementsRead) {
            compared.movementBytes = found.check.movementBytes;
            compared.movementSum = found.check.movementSum;
        }
        if (found.dictionaryRead) {
            compared.dictionaryBytes = found.check.dictionaryBytes;
            compared.dictionarySum = found.check.dictionarySum;
        }
        add(StoreCheckDifference(*expected, compared));
    }
    if (difference.empty()) return true;
    if (report) report->mismatch = true;
    host.notice(StoreMismatchMessage(difference), W("Ошибка файла"), MsgIcon::Error);
    return true;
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

namespace {

// How a save under the lock ended: the result, or the lock lost before the commit (the lock file deleted or
// replaced by another program), which makes the caller take the lock again and save once more.
enum class Attempt { Saved, Failed, LockLost };

Attempt saveOnce(IHost& host, const std::string& folder, const Store& store, os::FileLock& lock,
                 StoreCheck& check, NotSaved& why) {
    const std::string db = folder + kMovementFile, di = folder + kDictionaryFile, sumFile = folder + kCheckFile;
    const size_t n = store.table.count();
    recoverDeadSave(folder);

    // The texts of the dictionaries fit what a load reads back, or the pair would not load whole.
    if (DictionaryTextBytes(store.dict) > kDictionaryTextLimit) {
        host.notice(W("Тексты словарей занимают больше ") + std::to_string(kDictionaryTextLimit >> 20) +
                        W(" МБ: такой словарь не может быть загружен."),
                    W("Ошибка файла"), MsgIcon::Error);
        return Attempt::Failed;
    }
    // A folder or another kind of entry standing in a file's place could never be replaced by it: then
    // nothing is written, rather than a save that could not be completed.
    for (const char* name : {kMovementFile, kDictionaryFile, kCheckFile, kCommitMark}) {
        const os::Kind kind = os::KindOf(folder + name);
        if (kind == os::Kind::Folder || kind == os::Kind::Other) {
            why = {name, kind == os::Kind::Folder ? W("на его месте папка") : W("на его месте не обычный файл")};
            return Attempt::Failed;
        }
    }
    Mark mark{false, SaveNames(folder, newToken()), {}, {}};
    const SaveNames& save = mark.names;
    auto removeAll = [&] {
        const int code = os::LastError();
        for (size_t i = 0; i < kStoreFileCount; ++i) {
            os::RemoveFile(save.fresh[i]);
            os::RemoveFile(save.kept[i]);
        }
        os::RestoreLastError(code);
    };
    check = StoreCheck();
    check.records = n;
    check.movementBytes = n * sizeof(TMovement);
    const std::string text = DictionaryFileText(store.dict);
    check.dictionaryBytes = text.size();
    if (!writeNewFile(save.fresh[0], reinterpret_cast<const char*>(store.table.data()), check.movementBytes, db,
                      &check.movementSum)) {
        why = systemReason(kMovementFile, os::LastError());
        removeAll();
        return Attempt::Failed;
    }
    if (!writeNewFile(save.fresh[1], text.data(), text.size(), di, &check.dictionarySum)) {
        why = systemReason(kDictionaryFile, os::LastError());
        removeAll();
        return Attempt::Failed;
    }
    const std::string checkText = StoreCheckText(check);
    if (!writeNewFile(save.fresh[2], checkText.data(), checkText.size(), sumFile, nullptr)) {
        why = systemReason(kCheckFile, os::LastError());
        removeAll();
        return Attempt::Failed;
    }
    os::FlushFolder(folder);
    step("written");

    // Only the holder of the lock of the lock file of that name may commit: another program may hold the
    // lock of a new lock file, should this one have been deleted meanwhile.
    if (!lock.intact()) {
        removeAll();
        return Attempt::LockLost;
    }
    // The commit: the mark, itself written under a name of its own and renamed into place in one step.
    if (!writeMark(folder, mark)) {
        why = systemReason(kCommitMark, os::LastError());
        removeAll();
        return Attempt::Failed;
    }
    os::FlushFolder(folder);
    step("committed");

    // From here the new files are the store: should this program die, the next holder of the lock
    // completes the renames, while readers take the files the mark names. Each file that is replaced
    // first gets a second name, to bring it back should a later rename fail (where the file system has no
    // second names, or another program holds the file, there is none).
    bool existed[kStoreFileCount] = {}, keptOld[kStoreFileCount] = {};
    size_t renamed = 0;
    bool lost = false;
    int renameCode = 0;
    for (; renamed < kStoreFileCount; ++renamed) {
        if (!lock.intact()) {
            lost = true;
            break;
        }
        existed[renamed] = os::Exists(save.target[renamed]);
        keptOld[renamed] = existed[renamed] && os::HardLink(save.target[renamed], save.kept[renamed]);
        if (!replaceFile(save.fresh[renamed], save.target[renamed])) {
            renameCode = os::LastError();
            // Another holder of a new lock file, completing this save's mark, may have renamed the file
            // already: taking the renames back then would mix the pair.
            lost = !lock.intact();
            break;
        }
        step(std::string("renamed ") + kStoreFiles[renamed]);
    }
    os::FlushFolder(folder);
    if (lost) {
        // The lock file went after the commit: the save stands, and whoever holds the lock next completes
        // it, this program too once it has the lock again.
        if (LockStore(host, folder, os::LockMode::Exclusive, lock) == os::LockResult::Locked) recoverDeadSave(folder);
        step("done");
        return Attempt::Saved;
    }
    if (renamed < kStoreFileCount) {
        // A file that cannot be replaced (on Windows one that another program holds): the renames done are
        // taken back, first in the mark, so that a program dying meanwhile leaves the old pair too.
        why = systemReason(kStoreFiles[renamed], renameCode);
        bool canTakeBack = true;
        for (size_t i = 0; i < renamed; ++i) {
            mark.restore[i] = existed[i];
            mark.created[i] = !existed[i];
            canTakeBack = canTakeBack && (keptOld[i] || !existed[i]);
        }
        mark.rollback = true;
        if (renamed == 0 || (canTakeBack && writeMark(folder, mark))) {
            step("rolling back");
            const bool back = renamed == 0 || completeMark(mark);
            os::FlushFolder(folder);
            if (back) {
                os::RemoveFile(folder + kCommitMark);
                os::FlushFolder(folder);
                removeAll();
            }
            step("done");
            return Attempt::Failed;
        }
        // Nothing to take the renames back with: the save stands, and the next holder of the lock
        // completes it.
        host.log(W("Файлы базы данных записаны, но не все переименованы: их переименует следующая загрузка "
                   "или сохранение"));
    } else if (lock.intact()) {
        // (a mark in the folder while the lock file is gone may be another holder's by now: it stays)
        os::RemoveFile(folder + kCommitMark);
        os::FlushFolder(folder);
        for (size_t i = 0; i < kStoreFileCount; ++i) os::RemoveFile(save.kept[i]);
    }
    step("done");
    return Attempt::Saved;
}

}  // namespace

SaveResult SaveStoreLocked(IHost& host, const std::string& folder, const Store& store, os::FileLock& lock,
                           StoreCheck* written) {
    const std::string saved = W("Сохранено: ") + std::to_string(store.table.count()) + W(" движений и словарь данных");
    StoreCheck check;
    NotSaved why;
    Attempt attempt = Attempt::LockLost;
    // A lock file deleted under the save is taken again, and the save made anew under it; a folder where
    // that goes on and on is given up after a few tries.
    for (int tries = 0; attempt == Attempt::LockLost && tries < 3; ++tries) {
        if (tries > 0) {
            host.log(W("Файл блокировки \"") + kLockFile + W("\" удален или заменен во время сохранения: сохранение повторяется"));
            switch (LockStore(host, folder, os::LockMode::Exclusive, lock)) {
                case os::LockResult::Locked: break;
                case os::LockResult::Busy:
                    host.notice(StoreBusyMessage(true), W("Ошибка файла"), MsgIcon::Warning);
                    return SaveResult::Busy;
                case os::LockResult::Failed:
                    why = systemReason(kLockFile, os::LastError());
                    attempt = Attempt::Failed;
                    continue;
            }
        }
        attempt = saveOnce(host, folder, store, lock, check, why);
    }
    if (attempt == Attempt::LockLost)
        why = {kLockFile, W("его удаляет или заменяет другая программа во время каждого сохранения")};
    if (attempt != Attempt::Saved) {
        reportNotSaved(host, why);
        host.ps(saved);
        return SaveResult::Failed;
    }
    host.ps(saved);
    if (written) *written = check;
    return SaveResult::Saved;
}

SaveResult SaveStore(IHost& host, const std::string& folder, const Store& store, os::FileLock* keep,
                     StoreCheck* written) {
    os::FileLock lock;
    switch (LockStore(host, folder, os::LockMode::Exclusive, lock)) {
        case os::LockResult::Locked: {
            const SaveResult result = SaveStoreLocked(host, folder, store, lock, written);
            if (keep) *keep = std::move(lock);
            return result;
        }
        case os::LockResult::Busy:
            host.notice(StoreBusyMessage(true), W("Ошибка файла"), MsgIcon::Warning);
            return SaveResult::Busy;
        case os::LockResult::Failed:
            break;
    }
    // No lock file can be made here: a folder the program may not write, where no save succeeds either.
    const int code = os::LastError();
    host.log(W("Файл блокировки \"") + kLockFile + W("\" не открыт: ") + PlatformErrorText(code));
    reportNotSaved(host, systemReason(kLockFile, code));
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
        const std::string lockPath = folder + kLockFile;
        // Whoever can have the exclusive lock at once completes and removes what dead saves left (and
        // dead writes of the settings file): no save is going on then.
        os::FileLock lock;
        if (lock.lock(lockPath, os::LockMode::Exclusive, std::chrono::milliseconds(0)) == os::LockResult::Locked) {
            recoverDeadSave(folder);
            lock.unlock();
        }
        // The shared lock keeps every save out while the files are read. A mark found under it is that of
        // a save that died: its renames are completed under the exclusive lock, or, when that cannot be
        // had, the files it names are read.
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
            host.notice(StoreBusyMessage(false), W("Ошибка файла"), MsgIcon::Warning);
            return false;
        }
        // Without a lock file (a folder this user may only read) the files are read as they are; the check
        // file finds a pair that changed meanwhile.
        step("locked");
        const PairPaths paths = pairPaths(folder, readMark(folder));
        FileSource db(paths.db), di(paths.di), check(paths.sum);
        if (!loadPair(host, db, di, check, store, report)) return false;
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
    return loadPair(host, db, di, sum, store, report) && !store.table.empty();
}

}  // namespace kv
