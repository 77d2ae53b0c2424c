#pragma once
// The server settings of a program folder: section "Сервер" of Kalvera.ini, and the password, which is
// never kept there (nor in a log or a message): the console reads it from an environment variable or a
// file, the window asks for it and may keep it in the user's own profile.

#include <optional>
#include <string>

#include "server/clickhouse.h"

namespace kv::server {

// Section and keys (UTF-8; pass them through kv::W).
inline constexpr const char* kServerSection = "Сервер";
inline constexpr const char* kServerAddress = "Адрес";       // URL[,URL...]
inline constexpr const char* kServerDatabase = "БазаДанных";  // default "kalvera"
inline constexpr const char* kServerCluster = "Кластер";      // default "kalvera"
inline constexpr const char* kServerUser = "Пользователь";    // default: the server's default user
inline constexpr const char* kServerCompany = "Предприятие";  // default: the name of the program folder
inline constexpr const char* kServerTimeout = "ВремяОжидания"; // seconds a request may take, default 600
inline constexpr const char* kServerCaFile = "ФайлСертификата"; // HTTPS: certificates to trust besides the system's
// The environment variable the console takes the password from.
inline constexpr const char* kPasswordVariable = "KALVERA_SERVER_PASSWORD";

// What Kalvera.ini of a program folder says (Windows-1251 where not said otherwise).
struct ServerSettings {
    std::string address;   // as written (ASCII)
    std::string database = "kalvera";
    std::string cluster = "kalvera";
    std::string user;      // UTF-8
    std::string company;   // Windows-1251
    long timeoutSeconds = 600;
    std::string caFile;    // UTF-8 path
};

// Reads the section; a missing key gives its default (the company: the folder's own name).
ServerSettings ReadServerSettings(const std::string& folder);
// Writes the section (all but the password). false when the file could not be written.
bool WriteServerSettings(const std::string& folder, const ServerSettings& settings);
// The folder's own name (Windows-1251), the default company.
std::string FolderCompany(const std::string& folder);

// A connection of the settings with the password; false with a Russian text when an address, the database
// or the cluster does not do.
bool MakeConnection(const ServerSettings& settings, const std::string& password, Connection& connection,
                    std::string& error);

}  // namespace kv::server
