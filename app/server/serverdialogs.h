#pragma once
// The dialogs of the analysis on a server: its settings (section "Сервер" of Kalvera.ini) and the password,
// which the window asks for and may keep in the user's own profile, never in the program folder.

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace kv::server {
struct ServerSettings;
}

namespace kv::app {

// "Настройки сервера": edits the settings in place; false when cancelled.
bool EditServerSettings(QWidget* parent, server::ServerSettings& settings);

// The password of a user on a server: the one kept in the user's profile, else asked for ("Пароль для
// сервера"); nullopt when the user cancels. `again`: the one kept was refused, ask anew.
std::optional<QString> ServerPassword(QWidget* parent, const QString& server, const QString& user, bool again);
// Forgets the password kept for a user on a server.
void ForgetServerPassword(const QString& server, const QString& user);

// Replaces the password dialog (tests): given the server and the user, the password or nullopt.
using PasswordPrompt = std::function<std::optional<QString>(const QString& server, const QString& user)>;
extern PasswordPrompt passwordPrompt;

}  // namespace kv::app
