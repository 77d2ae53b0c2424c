/*
 * Turns stored settings into a connection and runs a caller's step on it. prepare() must have
 * returned true before run(), which takes the address and user from the connection_ filled there.
 * The password and havePassword_ last as long as the object, so later steps do not ask again
 * unless the server refuses.
 */
#include "app/server/serverconnection.h"

#include <QMessageBox>

#include "app/formmain_internal.h"
#include "app/server/serverdialogs.h"

namespace kv::app {

bool ServerConnection::prepare() {
    settings_ = server::ReadServerSettings(corePath(folder_));
    if (settings_.address.empty()) {
        if (!EditServerSettings(parent_, settings_)) return false;
        // A failed write only warns: the settings just entered still serve this connection.
        if (!server::WriteServerSettings(corePath(folder_), settings_))
            QMessageBox::warning(parent_, kFileErrorCaption, QStringLiteral("Файл настроек не сохранен!"));
    }
    std::string error;
    if (!server::MakeConnection(settings_, connection_.password, connection_, error)) {
        QMessageBox::critical(parent_, kTitle, qU(error));
        return false;
    }
    return true;
}

bool ServerConnection::run(const std::function<void(server::ClickHouse&)>& step) {
    const QString address = QString::fromStdString(connection_.servers.front());
    const QString user = QString::fromStdString(connection_.user);
    // a user of the server's own (not its default one) has a password to ask for
    if (!havePassword_ && !user.isEmpty()) {
        const auto password = ServerPassword(parent_, address, user, false);
        if (!password) return false;
        connection_.password = password->toStdString();
        havePassword_ = true;
    }
    for (int attempt = 0;; ++attempt) {
        try {
            // Built anew on each attempt so that it takes the password entered after a refusal.
            // The step starts over too, so it must bear being repeated.
            server::ClickHouse ch(connection_);
            step(ch);
            return true;
        } catch (const server::ServerError& e) {
            // Attempt 0 with HTTP 401 goes on to ask for a password; any other error, or a second
            // 401 on attempt 1, reaches the caller.
            if (attempt > 0 || e.text.find(W("(HTTP 401)")) == std::string::npos) throw;
            ForgetServerPassword(address, user);
            const auto password = ServerPassword(parent_, address, user, true);
            if (!password) return false;
            connection_.password = password->toStdString();
            havePassword_ = true;
        }
    }
}

}  // namespace kv::app
