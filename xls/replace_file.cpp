/*
 * Writes a file by way of a temporary neighbour and words the Russian messages for what can go
 * wrong. ReplaceFile first examines the target and its folder, then picks an unused name, lets the
 * caller's writer fill that file and renames it over the target. Until the rename the target's
 * content is not touched, and the failure paths after the writer has been called remove the
 * temporary file. System error codes pass through Reason to become text.
 */
#include "xls/replace_file.h"

#include <cstdio>
#include <random>

#include "platform/os.h"
#include "store/syserror.h"
#include "store/text1251.h"

namespace kv::xls {
namespace {

namespace fs = std::filesystem;

std::string Shown(const std::string& path) { return "«" + path + "»"; }

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    // cut ends just behind the last separator: "a/b.xls" gives 2 and the folder "a". For "/b.xls"
    // it is 1, and the separator itself is kept because it is the root folder.
    size_t cut = path.size();
    while (cut > 0 && !os::IsSeparator(path[cut - 1])) --cut;
    if (cut == 0) return ".";
    return cut == 1 ? path.substr(0, 1) : path.substr(0, cut - 1);
}

}  // namespace

fs::path PathOf(const std::string& utf8) { return os::PathOf(utf8); }

std::string Utf8Of(const fs::path& path) { return os::Utf8Of(path); }

std::string Reason(int code) {
    // the failures that mean the same everywhere take the text said when a file is written
    switch (os::FailureOf(code)) {
        case os::Failure::Denied: return "нет прав на запись";
        case os::Failure::NotFound: return "папка не найдена";
        case os::Failure::InUse: return "файл занят другой программой";
        default: return U(PlatformErrorText(code));
    }
}

std::string CreateFailedText(const std::string& path, int code) {
    return "Не удалось записать файл " + Shown(path) + " в папку «" + FolderOf(path) + "»: " + Reason(code) + ".";
}

// The promise that the old file is untouched holds because a content writer works on the temporary
// file only; do not use this text for a failure after the rename.
std::string WriteFailedText(const std::string& path, int code) {
    return "Не удалось записать файл " + Shown(path) + ": " + Reason(code) + "; прежний файл не тронут.";
}

bool ReplaceFile(const std::string& path, const ContentWriter& write, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "Не задано имя файла; файл не записан.";
        return false;
    }
    const std::string shown = Shown(path);

    // What lies at the target: nothing, a file that may be replaced, or something that may not.
    const os::Kind kind = os::KindOf(path);
    if (kind == os::Kind::Folder) {
        error = "Не удалось записать файл " + shown + ": это папка, а не файл.";
        return false;
    }
    if (kind == os::Kind::Other) {
        error = "Не удалось записать файл " + shown + ": на этом месте не обычный файл.";
        return false;
    }
    if (kind == os::Kind::Regular) {
        // Opening for writing without truncating tells a read-only or locked file before anything is done.
        if (!os::File::OpenWrite(path)) {
            const int code = os::LastError();
            const os::Failure failure = os::FailureOf(code);
            error = "Файл " + shown + " нельзя заменить: " +
                    (failure == os::Failure::Denied || failure == os::Failure::InUse
                         ? std::string("он защищён от записи или открыт в другой программе")
                         : Reason(code)) +
                    ".";
            return false;
        }
    }
    const std::string folder = FolderOf(path);
    const os::Kind folderKind = os::KindOf(folder);
    if (folderKind == os::Kind::Missing) {
        // A missing folder may come without an error code; 0 then gets the plain text instead of
        // going through Reason.
        const int code = os::LastError();
        error = "Не удалось записать файл " + shown + ": " +
                (code == 0 ? std::string("папка не найдена") : Reason(code)) + ".";
        return false;
    }
    if (folderKind != os::Kind::Folder) {
        error = "Не удалось записать файл " + shown + ": «" + folder + "» не папка.";
        return false;
    }

    // A fresh temporary name in the same folder, so that the final rename replaces the target in one step.
    std::random_device seed;
    std::mt19937 random(seed());
    std::string temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // Eight hex digits keep the suffix at 13 characters: "report.xls" with the number 0x1a2b
        // becomes "report.xls.00001a2b.tmp". A taken name costs one of the 100 attempts.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        if (!os::Exists(path + suffix)) {
            temporary = path + suffix;
            break;
        }
    }
    if (temporary.empty()) {
        error = "Не удалось записать файл " + shown + ": не нашлось имени для временного файла.";
        return false;
    }

    bool written = false;
    try {
        // The writer reports straight into the caller's error string; the generic text further
        // down is used only when it returns false and leaves that string empty.
        written = write(os::PathOf(temporary), error);
    } catch (...) {
        os::RemoveFile(temporary);
        throw;
    }
    if (!written) {
        os::RemoveFile(temporary);
        if (error.empty()) error = WriteFailedText(path, 0);
        return false;
    }
    if (!os::RenameOver(temporary, path)) {
        // The code is read before the temporary file is removed, since the removal may itself
        // change the last system error.
        const int code = os::LastError();
        os::RemoveFile(temporary);
        error = "Файл " + shown + " нельзя заменить: " + Reason(code) + ".";
        return false;
    }
    return true;
}

}  // namespace kv::xls
