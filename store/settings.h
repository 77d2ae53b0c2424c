#pragma once
// Names of the settings file, its sections and keys (UTF-8 here; pass them through kv::W).

namespace kv::settings {

inline constexpr const char* kFileName = "Kalvera.ini";
inline constexpr const char* kSection = "Установки";
inline constexpr const char* kImportDate = "ДатаИмпорт";
inline constexpr const char* kPeriodStart = "ДатаНачала";
inline constexpr const char* kPeriodEnd = "ДатаКонца";
// The threads of the data path: a whole number from 1; missing, 0 or anything else means one per core.
inline constexpr const char* kThreads = "ЧислоПотоков";
inline constexpr const char* kUsersSection = "Сотрудники";
inline constexpr const char* kUnknownDate = "дата не известна";
inline constexpr const char* kAdministrator = "Администратор";

}  // namespace kv::settings
