#pragma once
// A ClickHouse cluster reached over HTTP: one address per shard, the first taking the queries. Every
// request carries its query id, waits for the end of the query before the answer begins (so an error that
// comes late still gives an error status), and a request whose time is up is cancelled on the server.
// SQL and rows are UTF-8; the error texts are Windows-1251.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace kv::server {

struct Connection {
    std::vector<std::string> servers;  // the HTTP(S) addresses, one per shard; the first takes the queries
    std::string cluster = "kalvera";   // the cluster as the servers' remote_servers name it
    std::string database = "kalvera";
    std::string user;                  // empty: the server's default user
    std::string password;
    long timeoutSeconds = 600;         // the longest a request may take
    std::string caFile;                // HTTPS: a file of certificates to trust besides the system's
};

// The addresses of "URL[,URL...]": each http:// or https:// with a host, without a path or parameters.
// Returns false with a Russian text (Windows-1251) in error when one is not.
bool ParseServers(std::string_view list, std::vector<std::string>& servers, std::string& error);

// A name of a database, a cluster or a company as an SQL string literal, quoted and escaped.
std::string SqlString(std::string_view utf8);
// Whether a database or cluster name is a plain identifier (letters, digits, '_', not starting with a digit).
bool IsIdentifier(std::string_view name);

class ClickHouse {
public:
    explicit ClickHouse(Connection connection);
    ~ClickHouse();
    ClickHouse(const ClickHouse&) = delete;
    ClickHouse& operator=(const ClickHouse&) = delete;

    const Connection& connection() const { return connection_; }
    size_t ServerCount() const { return connection_.servers.size(); }

    // A statement without rows on server `server` (0: the first).
    void Execute(size_t server, std::string_view sql);
    // A query on server `server`; its rows as TabSeparated text, whole, each line ending with '\n'.
    std::string Select(size_t server, std::string_view sql);
    // INSERT INTO table (columns) FORMAT TabSeparated with the rows that `source` streams (see
    // HttpRequest::source), through server `server`; into a Distributed table synchronously, in blocks of
    // blockRows rows. Safe to call from several threads at once.
    void Insert(size_t server, std::string_view table, std::string_view columns,
                const std::function<size_t(char*, size_t)>& source, size_t blockRows);

private:
    // Sends one request and checks its answer; the query id is made here.
    std::string request(HttpClient& client, size_t server, std::string parameters, std::string body,
                        const std::function<size_t(char*, size_t)>* source, bool rows);
    // KILL QUERY for a request whose time ran out.
    void cancel(size_t server, const std::string& queryId);

    Connection connection_;
    std::vector<HttpClient> clients_;
};

}  // namespace kv::server
