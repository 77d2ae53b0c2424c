// Russian texts of system error codes: the known codes of both kinds, unknown ones, and no English text
// of the C library for any code it knows. (The window test of an unreadable skin package shows one in a
// message.)
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

#include "store/syserror.h"
#include "store/text1251.h"

namespace kv {
namespace {

TEST(SystemErrorText, KnownAndUnknownCodes) {
    struct Case {
        int code;
        ErrorCodes kind;
        const char* text;
    } cases[] = {
        {ENOENT, ErrorCodes::Errno, "нет такого файла или папки"},
        {EACCES, ErrorCodes::Errno, "отказано в доступе"},
        {ENOSPC, ErrorCodes::Errno, "нет места на диске"},
        {EROFS, ErrorCodes::Errno, "диск только для чтения"},
        {EISDIR, ErrorCodes::Errno, "на этом месте папка"},
        {EIO, ErrorCodes::Errno, "ошибка ввода-вывода"},
        {0, ErrorCodes::Errno, "ошибка ввода-вывода"},
        {98765, ErrorCodes::Errno, "системная ошибка 98765"},
        {-3, ErrorCodes::Errno, "системная ошибка -3"},
        {2, ErrorCodes::Windows, "файл не найден"},
        {5, ErrorCodes::Windows, "отказано в доступе"},
        {32, ErrorCodes::Windows, "файл занят другой программой"},
        {33, ErrorCodes::Windows, "часть файла заблокирована другой программой"},
        {112, ErrorCodes::Windows, "нет места на диске"},
        {0, ErrorCodes::Windows, "ошибка ввода-вывода"},
        {99999, ErrorCodes::Windows, "системная ошибка 99999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(SystemErrorText(c.code, c.kind)), c.text) << c.code << " " << static_cast<int>(c.kind);
}

// Whatever code the C library has a text for, the program's text has no Latin letter in it: a Russian
// phrase from the table, or "системная ошибка N".
TEST(SystemErrorText, NoCodeGivesTheLibrarysEnglish) {
    const std::regex latin("[A-Za-z]");
    for (int code = 1; code < 200; ++code) {
        const std::string text = U(SystemErrorText(code));
        EXPECT_FALSE(std::regex_search(text, latin)) << code << ": " << text;
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '.') << code;  // made to follow a colon inside a sentence
    }
}

}  // namespace
}  // namespace kv
