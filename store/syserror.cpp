/*
 * Turns a numeric system error code into a short Russian phrase in Windows-1251 for use inside a
 * message. Two constant tables, one of errno values and one of GetLastError values, hold the
 * phrases as UTF-8, and the text is converted only when it is returned. A lookup picks the table
 * by the kind of code, scans it, and falls back to a phrase with the bare number. Both tables are
 * compiled on every platform, so either kind can be translated anywhere; only the entry point for
 * platform codes depends on the build target. Nothing here changes after start-up.
 */
#include "store/syserror.h"

#include <cerrno>
#include <span>

#include "store/text1251.h"

namespace kv {
namespace {

// One table row. The text points at a string literal, so a row owns nothing, and W() needs those
// literals to reach it as UTF-8 bytes.
struct CodeText {
    int code;
    const char* text;  // UTF-8
};

// errno values. Some names are missing from some C libraries; two names may share a value, and then
// the first entry counts.
constexpr CodeText kErrnoTexts[] = {
    {EPERM, "операция не разрешена"},
    {ENOENT, "нет такого файла или папки"},
    {EINTR, "вызов прерван"},
    {EIO, "ошибка ввода-вывода"},
    {ENXIO, "нет такого устройства или адреса"},
    {EBADF, "неверный дескриптор файла"},
    {EAGAIN, "ресурс временно недоступен"},
    {ENOMEM, "недостаточно памяти"},
    {EACCES, "отказано в доступе"},
    {EBUSY, "устройство или файл заняты"},
    {EEXIST, "файл уже существует"},
    {EXDEV, "файл нельзя перенести на другой диск"},
    {ENODEV, "нет такого устройства"},
    {ENOTDIR, "в пути есть файл на месте папки"},
    {EISDIR, "на этом месте папка"},
    {EINVAL, "недопустимый аргумент"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {EMFILE, "открыто слишком много файлов"},
#ifdef ETXTBSY
    {ETXTBSY, "файл занят другой программой"},
#endif
    {EFBIG, "файл слишком велик"},
    {ENOSPC, "нет места на диске"},
    {ESPIPE, "файл не допускает перехода к другому месту"},
    {EROFS, "диск только для чтения"},
    {EMLINK, "слишком много ссылок"},
    {EPIPE, "канал закрыт"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ENOLCK, "нет свободных блокировок"},
    {EDEADLK, "взаимная блокировка предотвращена"},
    {ENOSYS, "функция не поддерживается системой"},
    {ENOTEMPTY, "папка не пуста"},
#ifdef ELOOP
    {ELOOP, "слишком много символических ссылок"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "значение слишком велико"},
#endif
#ifdef ENOTSUP
    {ENOTSUP, "операция не поддерживается"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "операция не поддерживается"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, "время ожидания истекло"},
#endif
#ifdef ENETDOWN
    {ENETDOWN, "сеть не работает"},
#endif
#ifdef ENETUNREACH
    {ENETUNREACH, "сеть недоступна"},
#endif
#ifdef EHOSTDOWN
    {EHOSTDOWN, "компьютер не в сети"},
#endif
#ifdef EHOSTUNREACH
    {EHOSTUNREACH, "компьютер недоступен"},
#endif
#ifdef ECONNRESET
    {ECONNRESET, "соединение прервано"},
#endif
#ifdef ESTALE
    {ESTALE, "файл на сетевом диске больше недоступен"},
#endif
#ifdef EDQUOT
    {EDQUOT, "превышена дисковая квота"},
#endif
};

// GetLastError values (winerror.h); the same numbers on every Windows.
constexpr CodeText kWindowsTexts[] = {
    {1, "неверная функция"},
    {2, "файл не найден"},
    {3, "путь не найден"},
    {4, "открыто слишком много файлов"},
    {5, "отказано в доступе"},
    {6, "неверный дескриптор файла"},
    {8, "недостаточно памяти"},
    {14, "недостаточно памяти"},
    {15, "диск не найден"},
    {17, "файл нельзя перенести на другой диск"},
    {19, "диск защищен от записи"},
    {21, "устройство не готово"},
    {23, "ошибка данных на диске"},
    {25, "ошибка поиска на диске"},
    {29, "ошибка записи на устройство"},
    {30, "ошибка чтения с устройства"},
    {31, "устройство не работает"},
    {32, "файл занят другой программой"},
    {33, "часть файла заблокирована другой программой"},
    {38, "достигнут конец файла"},
    {39, "диск заполнен"},
    {50, "операция не поддерживается"},
    {51, "удаленный компьютер недоступен"},
    {53, "сетевой путь не найден"},
    {54, "сеть занята"},
    {55, "сетевой ресурс недоступен"},
    {59, "непредвиденная сетевая ошибка"},
    {64, "сетевое имя больше недоступно"},
    {65, "нет доступа к сети"},
    {67, "сетевое имя не найдено"},
    {80, "файл уже существует"},
    {87, "неверный параметр"},
    {109, "канал закрыт"},
    {112, "нет места на диске"},
    {121, "время ожидания истекло"},
    {123, "недопустимое имя файла"},
    {145, "папка не пуста"},
    {158, "область файла не заблокирована"},
    {170, "файл занят"},
    {183, "файл уже существует"},
    {206, "слишком длинное имя файла"},
    {222, "на этом месте не обычный файл"},
    {223, "файл слишком велик"},
    {267, "неверное имя папки"},
    {1117, "ошибка ввода-вывода"},
    {1224, "файл открыт в другой программе"},
    {1231, "сеть недоступна"},
    {1295, "превышена дисковая квота"},
    {1450, "недостаточно системных ресурсов"},
    {1455, "недостаточно памяти"},
    {1920, "нет доступа к файлу"},
};

// Gives the two arrays, which differ in length, one type to loop over. The span stays valid after
// the return because the arrays have static storage.
std::span<const CodeText> tableOf(ErrorCodes kind) {
    switch (kind) {
    case ErrorCodes::Errno: return kErrnoTexts;
    case ErrorCodes::Windows: return kWindowsTexts;
    }
    // Reached only by a value outside the two enumerators. The empty span makes the caller's loop
    // do nothing, so such a code still gets the numbered phrase.
    return {};
}

}  // namespace

// The kind must match the source of the number, as the two numberings overlap: 5 is "отказано в
// доступе" on Windows but EIO, "ошибка ввода-вывода", on Linux. An errno value obtained on Windows
// therefore has to go to SystemErrorText with ErrorCodes::Errno, not through here.
std::string PlatformErrorText(int code) {
#ifdef _WIN32
    return SystemErrorText(code, ErrorCodes::Windows);
#else
    return SystemErrorText(code, ErrorCodes::Errno);
#endif
}

std::string SystemErrorText(int code, ErrorCodes kind) {
    // Tested before the lookup because neither table has a row for 0; without this the message
    // would end in "системная ошибка 0".
    if (code == 0) return W("ошибка ввода-вывода");
    // Scans in table order and stops at the first match, which settles codes that share a number,
    // such as ENOTSUP and EOPNOTSUPP on Linux. The errno rows are not in numeric order, so a
    // binary search would not work on them.
    for (const CodeText& entry : tableOf(kind))
        if (entry.code == code) return W(entry.text);
    // The digits are ASCII, the same bytes in Windows-1251, so they are appended after the
    // conversion. Windows code 1223, for example, has no row and gives "системная ошибка 1223".
    return W("системная ошибка ") + std::to_string(code);
}

}  // namespace kv
