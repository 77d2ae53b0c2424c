/*
 * Carries the server section of a folder's ini file into a ServerSettings and back, and joins
 * those settings with a password into a Connection. Texts keep the ini's Windows-1251, except the
 * user and the certificate path, which become UTF-8 on reading and are turned back on writing.
 * Reading reports no error; the address and the two names are checked only in MakeConnection.
 */
#include "server/settings.h"

#include <charconv>

#include "store/profile.h"
#include "store/settings.h"
#include "store/text1251.h"

namespace kv::server {
namespace {

std::string read(const ProfileFile& ini, const char* key, std::string_view def) {
    return ini.ReadString(W(kServerSection), W(key), def);
}

}  // namespace

std::string FolderCompany(const std::string& folder) {
    // Trailing separators go first, or "work/shop/" would give an empty name instead of "shop";
    // "/" and "." fall back to the fixed word.
    std::string path = folder;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const size_t at = path.find_last_of("/\\");
    const std::string name = at == std::string::npos ? path : path.substr(at + 1);
    return W(name.empty() || name == "." ? std::string("Предприятие") : name);
}

ServerSettings ReadServerSettings(const std::string& folder) {
    const ProfileFile ini(folder + settings::kFileName);
    ServerSettings s;
    s.address = read(ini, kServerAddress, "");
    s.database = read(ini, kServerDatabase, s.database);
    s.cluster = read(ini, kServerCluster, s.cluster);
    s.user = U(read(ini, kServerUser, ""));
    s.company = read(ini, kServerCompany, "");
    // A key present but empty counts as missing here.
    if (s.company.empty()) s.company = FolderCompany(folder);
    s.caFile = U(read(ini, kServerCaFile, ""));
    const std::string timeout = read(ini, kServerTimeout, "");
    long seconds = 0;
    const auto [end, ec] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), seconds);
    // The whole text must be a number from 1 to 86400: "90" is taken, while "90s", "0" and an
    // empty text leave the default of 600.
    if (ec == std::errc() && end == timeout.data() + timeout.size() && seconds > 0 && seconds <= 86400)
        s.timeoutSeconds = seconds;
    return s;
}

bool WriteServerSettings(const std::string& folder, const ServerSettings& s) {
    ProfileFile ini(folder + settings::kFileName);
    bool ok = ini.WriteString(W(kServerSection), W(kServerAddress), s.address);
    // The write stands before && so that a failed key does not stop the later ones from being
    // written.
    ok = ini.WriteString(W(kServerSection), W(kServerDatabase), s.database) && ok;
    ok = ini.WriteString(W(kServerSection), W(kServerCluster), s.cluster) && ok;
    ok = ini.WriteString(W(kServerSection), W(kServerUser), W(s.user)) && ok;
    ok = ini.WriteString(W(kServerSection), W(kServerCompany), s.company) && ok;
    ok = ini.WriteString(W(kServerSection), W(kServerCaFile), W(s.caFile)) && ok;
    return ok;
}

bool MakeConnection(const ServerSettings& s, const std::string& password, Connection& c, std::string& error) {
    if (!ParseServers(s.address, c.servers, error)) return false;
    if (!IsIdentifier(s.database)) {
        // The name is already Windows-1251, so only the literals pass through W.
        error = W("Имя базы данных \"") + s.database + W("\" не подходит: только латинские буквы, цифры и _");
        return false;
    }
    if (!IsIdentifier(s.cluster)) {
        error = W("Имя кластера \"") + s.cluster + W("\" не подходит: только латинские буквы, цифры и _");
        return false;
    }
    c.database = s.database;
    c.cluster = s.cluster;
    c.user = s.user;
    c.password = password;
    c.timeoutSeconds = s.timeoutSeconds;
    c.caFile = s.caFile;
    return true;
}

}  // namespace kv::server
