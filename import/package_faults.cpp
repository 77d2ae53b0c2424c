#include "import/package_faults.h"

#include "import/packages.h"
#include "store/error.h"
#include "store/syserror.h"
#include "store/text1251.h"

namespace kv {
namespace {

// The reason why an entry of the folder that is there cannot be read as a package.
std::string kindReason(os::Kind kind, int code) {
    if (kind == os::Kind::Folder) return W("это папка, а не файл");
    if (kind == os::Kind::Other) return W("это не обычный файл");
    return PlatformErrorText(code);
}

}  // namespace

std::string UnreadablePackageText(const std::string& name1251, const std::string& reason1251) {
    return W("Файл импорта \"") + name1251 + W("\" не прочитан: ") + reason1251 +
           W(". Импорт не выполнен: база данных и дата импорта остались прежними.");
}

std::string ChangedPackageText(const std::string& name1251) {
    return W("Файл импорта \"") + name1251 +
           W("\" изменился во время чтения: его еще записывает другая программа. Импорт не выполнен: база данных "
             "и дата импорта остались прежними.");
}

std::string OverlongLineText() {
    return W("строка длиннее 1 МБ; в пакетах 1С таких строк не бывает, файл поврежден или это не пакет");
}

bool OpenPackage(const PackageFile& file, os::File& out) {
    if (file.kind == os::Kind::Folder || file.kind == os::Kind::Other)
        throw RunError(UnreadablePackageText(file.name1251, kindReason(file.kind, 0)));
    if (file.kind == os::Kind::Missing) {
        if (os::FailureOf(file.error) == os::Failure::NotFound) return false;  // a link that leads nowhere
        throw RunError(UnreadablePackageText(file.name1251, PlatformErrorText(file.error)));
    }
    // An entry that became a pipe after the folder search must not wait for a writer: only a regular file
    // is opened. One that another program holds without sharing is waited for a moment (Windows).
    out = os::File::OpenRead(file.path);
    if (out) return true;
    const int code = os::LastError();
    if (os::FailureOf(code) == os::Failure::NotFound) return false;
    throw RunError(UnreadablePackageText(file.name1251, kindReason(os::KindOf(file.path), code)));
}

std::string OpenPackageDate(const os::File& file) {
    const auto written = file.lastWriteTime();
    return written ? FileDateTextOf(*written) : std::string();
}

std::string NumberFailureText(std::string_view text) {
    std::string shown(text);
    if (auto comma = shown.find(','); comma != std::string::npos) shown[comma] = '.';
    return W("Ошибка преобразования строки \"") + shown + W("\" в число! Число будет равно нулю.");
}

void NumberFailures::report(IHost& host, const std::string& text) {
    host.log(text);
    if (count_++ == 0) host.message(text);
}

void NumberFailures::finish(IHost& host) const {
    if (count_ < 2) return;
    host.notice(W("Ошибок преобразования строки в число: ") + std::to_string(count_) +
                    W(". Первая показана отдельно; все такие значения приняты равными нулю и записаны в окно "
                      "сообщений."),
                {}, MsgIcon::Warning);
}

}  // namespace kv
