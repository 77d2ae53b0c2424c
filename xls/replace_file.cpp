#include "xls/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "store/syserror.h"
#include "store/text1251.h"

namespace kv::xls {
namespace {

namespace fs = std::filesystem;

std::string Shown(const std::string& path) { return "«" + path + "»"; }

fs::path FolderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Reason(int code) {
    // the codes that mean the same everywhere take the text said when a file is written
    switch (code) {
        case EACCES:
        case EPERM: return "нет прав на запись";
        case ENOENT: return "папка не найдена";
        case EBUSY: return "файл занят другой программой";
        default: return U(SystemErrorText(code));
    }
}

std::string CreateFailedText(const std::string& path, int code) {
    return "Не удалось записать файл " + Shown(path) + " в папку «" + Utf8Of(FolderOf(PathOf(path))) +
           "»: " + Reason(code) + ".";
}

std::string WriteFailedText(const std::string& path, int code) {
    return "Не удалось записать файл " + Shown(path) + ": " + Reason(code) + "; прежний файл не тронут.";
}

bool ReplaceFile(const std::string& path, const ContentWriter& write, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "Не задано имя файла; файл не записан.";
        return false;
    }
    const fs::path target = PathOf(path);
    const std::string shown = Shown(path);
    std::error_code ec;

    // What lies at the target: nothing, a file that may be replaced, or something that may not.
    fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) {
        error = "Не удалось записать файл " + shown + ": это папка, а не файл.";
        return false;
    }
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            error = "Не удалось записать файл " + shown + ": на этом месте не обычный файл.";
            return false;
        }
        // Opening for writing without truncating tells a read-only or locked file before anything is done.
        std::fstream probe(target, std::ios::in | std::ios::out | std::ios::binary);
        if (!probe) {
            int code = errno;
            error = "Файл " + shown + " нельзя заменить: " +
                    (code == EACCES || code == EPERM ? std::string("он защищён от записи или открыт в другой программе")
                                                     : Reason(code)) +
                    ".";
            return false;
        }
    }
    const fs::path folder = FolderOf(target);
    fs::file_status folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus)) {
        error = "Не удалось записать файл " + shown + ": " + Reason(ec.value() ? ec.value() : ENOENT) + ".";
        return false;
    }
    if (!fs::is_directory(folderStatus)) {
        error = "Не удалось записать файл " + shown + ": «" + Utf8Of(folder) + "» не папка.";
        return false;
    }

    // A fresh temporary name in the same folder, so that the final rename replaces the target in one step.
    std::random_device seed;
    std::mt19937 random(seed());
    fs::path temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        fs::path candidate = target;
        candidate += suffix;
        if (!fs::exists(candidate, ec)) {
            temporary = candidate;
            break;
        }
    }
    if (temporary.empty()) {
        error = "Не удалось записать файл " + shown + ": не нашлось имени для временного файла.";
        return false;
    }

    bool written = false;
    try {
        written = write(temporary, error);
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
    if (!written) {
        fs::remove(temporary, ec);
        if (error.empty()) error = WriteFailedText(path, 0);
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = "Файл " + shown + " нельзя заменить: " + Reason(ec.value()) + ".";
        return false;
    }
    return true;
}

}  // namespace kv::xls
