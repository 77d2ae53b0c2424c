// The store files: KvDB.wbz holds the movement records as they lie in memory, KvDI.wbz one line per
// dictionary entry. Both are replaced together through temporary files in the same folder.
#include "store/storefiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/syserror.h"
#include "store/text1251.h"

namespace kv {
namespace {

// The movement file is read and written in pieces of this size on the threads, so that the copies between
// the table and the system's file cache, and the first touch of the table's fresh memory, are spread.
constexpr size_t kFilePiece = size_t{8} << 20;

// Writes a temporary file beside the store file and flushes it to the disk. False when it could not be
// created or written; a temporary file that was created is removed again.
bool writeTemp(const std::string& tmp, const char* data, size_t size) {
    if (ThreadCount() <= 1 || size < 2 * kFilePiece) return os::WriteWholeFile(tmp, {data, size}, true);
    os::File file = os::File::Create(tmp);
    if (!file) return false;
    std::atomic<bool> written{true};
    ParallelFor(PieceCount(size, kFilePiece), [&](size_t p) {
        const size_t begin = PieceBegin(p, size, kFilePiece), end = PieceBegin(p + 1, size, kFilePiece);
        if (written && !file.writeAt(begin, data + begin, end - begin)) written = false;
    });
    bool ok = written && file.flush();
    ok = file.close() && ok;
    if (!ok) os::RemoveFile(tmp);
    return ok;
}

// Reads up to size bytes of a file from its start in pieces at their offsets, on the threads when it is
// much; returns the count read (less only at the end of the file), -1 on an error, whose system code goes
// to error. What a piece read beyond the end of one that came short (the file shrank meanwhile) is zeroed
// again.
int64_t readInPieces(os::File& file, char* into, size_t size, int& error) {
    if (ThreadCount() <= 1 || size < 2 * kFilePiece) {
        const int64_t got = file.read(into, size);
        if (got < 0) error = os::LastError();
        return got;
    }
    const size_t pieces = PieceCount(size, kFilePiece);
    std::vector<int64_t> got(pieces, 0);
    std::atomic<bool> failed{false};
    std::atomic<int> code{0};
    ParallelFor(pieces, [&](size_t p) {
        const size_t begin = PieceBegin(p, size, kFilePiece), end = PieceBegin(p + 1, size, kFilePiece);
        if (failed) return;
        got[p] = file.readAt(begin, into + begin, end - begin);
        if (got[p] < 0 && !failed.exchange(true)) code = os::LastError();
    });
    if (failed) {
        error = code;
        return -1;
    }
    size_t whole = 0, written = 0;
    for (size_t p = 0; p < pieces; ++p) written = std::max(written, PieceBegin(p, size, kFilePiece) + static_cast<size_t>(got[p]));
    size_t p = 0;
    while (p < pieces && static_cast<size_t>(got[p]) == PieceBegin(p + 1, size, kFilePiece) - PieceBegin(p, size, kFilePiece)) ++p;
    whole = p < pieces ? PieceBegin(p, size, kFilePiece) + static_cast<size_t>(got[p]) : size;
    if (written > whole) std::memset(into + whole, 0, written - whole);
    return static_cast<int64_t>(whole);
}

bool exists(const std::string& path) { return os::Exists(path); }

void syncFolder(const std::string& folder) { os::FlushFolder(folder); }

// A save writes both files under temporary names first. Once both are whole on the disk it creates the
// commit mark, and only then renames them into place one after the other. A save killed between the two
// renames thus leaves the mark behind, and the next load or save finishes the renames, so that the two
// files never stay of different saves: the codes of the movements point into this dictionary file.
std::string commitMark(const std::string& folder) { return folder + kMovementFile + ".commit"; }

bool createMark(const std::string& path) {
    os::File mark = os::File::Create(path);
    if (!mark) return false;
    const bool ok = mark.flush();
    return mark.close() && ok;
}

// Completes the renames of a save that was cut off after its commit mark; without a mark a temporary file
// is the rest of an unfinished save and is left for the next save to overwrite.
void finishInterruptedSave(const std::string& folder) {
    const std::string mark = commitMark(folder);
    if (!exists(mark)) return;
    for (const char* name : {kMovementFile, kDictionaryFile}) {
        const std::string file = folder + name, tmp = file + ".tmp";
        if (exists(tmp)) os::RenameOver(tmp, file);
    }
    syncFolder(folder);
    os::RemoveFile(mark);
    syncFolder(folder);
}

// The dictionary file's text: small dictionaries, large ones, reserved lists, entries in code order.
std::string dictionaryText(const Dictionaries& dict) {
    std::string out;
    size_t size = 0;
    auto measure = [&](const Dictionary& d) {
        for (uint32_t c = 0; c < d.count(); ++c) size += 6 + d.entry(c).Text.size();
    };
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) measure(dict.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) measure(dict.large(n));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) measure(dict.reserved(n));
    out.reserve(size);
    auto write = [&](const Dictionary& d) {
        const std::string key = static_cast<char>(d.kind()) + std::to_string(d.number()) + "\t";
        for (uint32_t c = 0; c < d.count(); ++c) {
            out += key;
            out += d.entry(c).Text;
            out += "\r\n";
        }
    };
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) write(dict.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) write(dict.large(n));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) write(dict.reserved(n));
    return out;
}

[[noreturn]] void readError(const char* name, int code = os::LastError()) {
    throw RunError(W("Ошибка чтения файла \"") + name + "\": " + PlatformErrorText(code));
}

// A decimal number of digits only; false for anything else.
bool parseNumber(std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 9) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Loads the dictionary file's lines with Set entry; damaged lines (no tab, a number that is none, a
// number outside its kind's range) are skipped.
void loadDictionaryText(std::string_view text, Dictionaries& dict) {
    std::string currentKey;
    Dictionary* current = nullptr;
    uint32_t index = 0;
    size_t pos = 0;
    std::string line;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        line.assign(text.substr(pos, lf - pos));
        pos = lf + 1;
        // Lines end with LF; a CR is dropped from the line.
        if (line.find('\r') != std::string::npos) std::erase(line, '\r');
        if (line.size() < 3) continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string_view key(line.data(), tab);
        const std::string_view value = std::string_view(line).substr(tab + 1);
        if (key != currentKey) {
            int number;
            if (key.empty() || !parseNumber(key.substr(1), number)) continue;
            const char letter = key[0];
            Dictionary* d = nullptr;
            if (letter == 'B' || letter == 'W' || letter == 'L') {
                d = dict.byKind(static_cast<DictKind>(letter), number);
                if (!d) continue;
            }
            currentKey.assign(key);
            current = d;
            index = 0;
        }
        if (!current) continue;  // a line of another kind letter is ignored
        current->setEntry(index, value);
        ++index;
    }
}

}  // namespace

bool DBSaveToWBZ(IHost& host, const std::string& folder, const Store& store) {
    const std::string db = folder + kMovementFile, di = folder + kDictionaryFile;
    const std::string dbTmp = db + ".tmp", diTmp = di + ".tmp", dbOld = db + ".old";
    const size_t n = store.table.count();
    // the temporary files of a save cut off after its mark are the store now; they are written over below
    finishInterruptedSave(folder);

    bool dbOk = writeTemp(dbTmp, reinterpret_cast<const char*>(store.table.data()), n * sizeof(TMovement));
    const std::string text = dictionaryText(store.dict);
    bool diOk = writeTemp(diTmp, text.data(), text.size());

    // The two files belong together: the codes of the movements point into this dictionary file. So
    // both are replaced, or neither.
    const std::string mark = commitMark(folder);
    if (dbOk && diOk) {
        syncFolder(folder);
        if (!createMark(mark)) dbOk = false;
    }
    if (dbOk && diOk) {
        syncFolder(folder);
        // Keep a link to the old movement file, to bring it back when the dictionary file cannot follow.
        os::RemoveFile(dbOld);
        const bool hadOld = exists(db);
        const bool kept = hadOld && os::HardLink(db, dbOld);
        if (!os::RenameOver(dbTmp, db)) {
            dbOk = false;
        } else if (!os::RenameOver(diTmp, di)) {
            diOk = false;
            // the mark goes first: a later load must not finish this save after the old pair is back
            os::RemoveFile(mark);
            syncFolder(folder);
            if (kept)
                dbOk = !os::RenameOver(dbOld, db);  // the old pair is whole again
            else if (!hadOld)
                dbOk = !os::RemoveFile(db);
        }
        if (kept) os::RemoveFile(dbOld);
        syncFolder(folder);
    }
    // made lasting before any later save writes temporary files that an old mark would pass for whole
    if (os::RemoveFile(mark)) syncFolder(folder);
    if (!(dbOk && diOk)) {
        os::RemoveFile(dbTmp);
        os::RemoveFile(diTmp);
    }
    // A file that was written but could not be put in place is not saved either, nor is its partner.
    const bool saved = dbOk && diOk;
    if (!saved) {
        host.message(W("База данных не сохранена!"), W("Ошибка файла"), MsgIcon::Error);
        host.message(W("Словарь базы данных не сохранен!"), W("Ошибка файла"), MsgIcon::Error);
    }
    host.ps(W("Сохранено: ") + std::to_string(n) + W(" движений и словарь данных"));
    return saved;
}

bool DBLoadStage(IHost& host, const std::string& folder, Store& store) {
    host.setCursor(Cursor::HourGlass);
    host.clearLog();
    host.ps(W("Загрузка данных / ") + TimeToStr(Now()));
    if (store.table.empty()) {
        finishInterruptedSave(folder);
        // Movement file: whole records only, at most the table's capacity.
        store.table.SizeToCapacity();
        size_t count = 0;
        // Both files are opened before either is read: an import elsewhere that replaces them meanwhile
        // leaves this load with the pair it found, not old movements with a new dictionary.
        // Opened without waiting for a writer, and only when they are regular files (a pipe in a store
        // file's place would block the run).
        os::File db = os::File::OpenRead(folder + kMovementFile);
        os::File di = os::File::OpenRead(folder + kDictionaryFile);
        if (!db) {
            host.message(W("База данных не найдена!"), W("Ошибка файла"), MsgIcon::Error);
        } else {
            const uint64_t records = db.size() / sizeof(TMovement);
            const size_t wanted = records < MovementTable::kCapacity ? static_cast<size_t>(records)
                                                                      : MovementTable::kCapacity;
            char* into = reinterpret_cast<char*>(store.table.data());
            int code = 0;
            const int64_t got = readInPieces(db, into, wanted * sizeof(TMovement), code);
            if (got < 0) {
                store.table.CutToCount(wanted);  // every record that may have been written to
                store.table.CutToCount(0);
                host.setCursor(Cursor::Default);
                readError(kMovementFile, code);
            }
            count = static_cast<size_t>(got) / sizeof(TMovement);
            // A part record (the file shrank while it was read) is not kept.
            std::memset(into + count * sizeof(TMovement), 0, static_cast<size_t>(got) - count * sizeof(TMovement));
            if (records > MovementTable::kCapacity)
                host.message(W("В файле базы данных ") + std::to_string(records) + W(" движений, больше чем ") +
                                 std::to_string(MovementTable::kCapacity) + W(": загружены первые ") +
                                 std::to_string(MovementTable::kCapacity) + ".",
                             W("Ошибка файла"), MsgIcon::Warning);
        }
        store.table.CutToCount(count);
        const std::string imported = W("Импортировано: ") + std::to_string(count) + W(" движений");
        host.ps(imported);

        // Dictionary file.
        if (!di) {
            host.message(W("Словарь базы данных не найден!"), W("Ошибка файла"), MsgIcon::Error);
        } else {
            std::string text(static_cast<size_t>(di.size()), '\0');
            const int64_t got = di.read(text.data(), text.size());
            if (got < 0) {
                // The movements without their dictionary are no use: the next run loads both again.
                store.table.CutToCount(0);
                host.setCursor(Cursor::Default);
                readError(kDictionaryFile);
            }
            text.resize(static_cast<size_t>(got));
            loadDictionaryText(text, store.dict);
            host.ps(imported + W(" / Загружен словарь!"));
            store.dict.SortAll();
            host.ps(imported + W(" / Индексирован словарь!"));
        }
    }
    if (store.table.empty()) {
        host.setCursor(Cursor::Default);
        host.message(W("Данных не обнаружено!"));
        return false;
    }
    return true;
}

}  // namespace kv
