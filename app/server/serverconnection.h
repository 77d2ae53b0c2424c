#pragma once
// The window's way to a server: the settings of the program folder (asked for when there is no address
// yet), the password (kept in the user's profile or asked for), and a step retried once with a new
// password when the server refuses the one given.

#include <functional>

#include <QString>

#include "server/clickhouse.h"
#include "server/settings.h"

class QWidget;

namespace kv::app {

class ServerConnection {
public:
    ServerConnection(QWidget* parent, QString folder) : parent_(parent), folder_(std::move(folder)) {}

    // Reads the settings; asks for them when the address is missing. false (after a message) when the user
    // cancels or they do not do.
    bool prepare();
    const server::ServerSettings& settings() const { return settings_; }
    // Runs step on a connection; when the server refuses the password, asks for it again and runs it once
    // more. Errors other than that propagate. false when the user cancelled the password.
    bool run(const std::function<void(server::ClickHouse&)>& step);

private:
    QWidget* parent_;
    QString folder_;
    server::ServerSettings settings_;
    server::Connection connection_;
    bool havePassword_ = false;
};

}  // namespace kv::app
