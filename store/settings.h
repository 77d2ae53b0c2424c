#pragma once
// Names of the settings file, its sections and keys (UTF-8 here; pass them through kv::W).

namespace kv::settings {

inline constexpr const char* kFileName = "Kalvera.ini";
inline constexpr const char* kSection = "Установки";
inline constexpr const char* kImportDate = "ДатаИмпорт";
// Written by the import run with the import date, so that a run with nothing new does not import: the date
// of each package set it read ("A.txt" with "B.txt", "A1.txt" with "A2.txt"; empty for a set that was not
// there), and the check of the store files it saved (count and checksums, as in KvDB.wbz.sum).
inline constexpr const char* kSetDateA = "ДатаПакетовA";
inline constexpr const char* kSetDateA1 = "ДатаПакетовA1";
inline constexpr const char* kStoreCheck = "КонтрольБазы";
inline constexpr const char* kPeriodStart = "ДатаНачала";
inline constexpr const char* kPeriodEnd = "ДатаКонца";
// The threads of the data path: a whole number from 1; missing, 0 or anything else means one per core.
inline constexpr const char* kThreads = "ЧислоПотоков";
inline constexpr const char* kUsersSection = "Сотрудники";
inline constexpr const char* kUnknownDate = "дата не известна";
inline constexpr const char* kAdministrator = "Администратор";

// Kept by the window from one start to the next in "Установки", written when it closes: the check boxes
// ("1" checked, "0" not; anything else reads as the box's design value), the size and position of the
// window when not maximised, whether it was maximised, the saved view shown last (empty: the default),
// and whether the grid's filter header area is folded to one row.
inline constexpr const char* kNoVat = "БезУчетаНДС";
inline constexpr const char* kThousands = "ВТысячахРублей";
inline constexpr const char* kExpensesByWeight = "ДопРасходыОтВесаОбъема";
inline constexpr const char* kWindowLeft = "ОкноЛево";
inline constexpr const char* kWindowTop = "ОкноВерх";
inline constexpr const char* kWindowWidth = "ОкноШирина";
inline constexpr const char* kWindowHeight = "ОкноВысота";
inline constexpr const char* kWindowMaximized = "ОкноРазвернуто";
inline constexpr const char* kLastView = "ПоследнийВид";
inline constexpr const char* kFilterFieldsFolded = "ПоляФильтраВОднуСтроку";  // 1 or 0
// The choice "Сравнить с" beside the period: "нет", "год" (the same period a year before), "предыдущий"
// (the previous period of the same length) or "период" (the period of the two dates after it).
inline constexpr const char* kCompare = "СравнитьС";
inline constexpr const char* kCompareStart = "ДатаНачалаСравнения";
inline constexpr const char* kCompareEnd = "ДатаКонцаСравнения";

// The limits of the ABC classes in percent of the period's total, read by the window and the console:
// class A while the items before make less than the first, B while less than the second (80 and 95 when
// missing; a pair that is no 0 < A < B <= 100 is reported and the defaults taken).
inline constexpr const char* kAbcLimitA = "ГраницаКлассаA";
inline constexpr const char* kAbcLimitB = "ГраницаКлассаB";

}  // namespace kv::settings
