#pragma once
// Russian texts of the operating system's error codes, for every message that quotes one: the program's
// messages are Russian, and the C library's own texts follow the machine's language, not the program's.

#include <string>

namespace kv {

// Where an error code comes from.
enum class ErrorCodes {
    Errno,    // errno values of the C library
    Windows,  // GetLastError values of the Windows API
};

// The Russian text (Windows-1251) of a system error code: a short phrase in lower case without a final
// point, made to follow a colon ("Ошибка чтения файла \"A.txt\": отказано в доступе"). A code the tables
// do not know gives "системная ошибка N"; 0 (a failure that left no code) gives "ошибка ввода-вывода".
std::string SystemErrorText(int code, ErrorCodes kind = ErrorCodes::Errno);

// The Russian text (Windows-1251) of a code that the platform layer reported (os::LastError()): an errno
// value on the POSIX systems, a GetLastError value on Windows.
std::string PlatformErrorText(int code);

}  // namespace kv
