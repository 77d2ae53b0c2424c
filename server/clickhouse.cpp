/*
 * Sends SQL to the servers of a cluster over HTTP and reports a failed request as a ServerError
 * with a Russian explanation. Execute, Select and Insert all go through request, which names the
 * query, posts it and checks the status and, for rows, the end of the answer. When the time runs
 * out, request has cancel kill the query by that name before it throws. Execute and Select reuse
 * the client kept for their server, so two threads must not call them for the same server at once;
 * Insert opens a client of its own.
 */
#include "server/clickhouse.h"

#include <atomic>
#include <chrono>
#include <random>

#include "store/text1251.h"

namespace kv::server {
namespace {

// A query id unique enough to find the query in system.processes.
std::string newQueryId() {
    // The seed tells processes apart and the counter tells the requests of one process apart. The
    // seed is made once, on the first call; the counter is atomic because inserts ask for ids from
    // several threads.
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = [] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) ^ device() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    // The longest id takes 8 characters of prefix, 16 hex digits, a dash and 20 decimal digits:
    // 45, and 46 with the closing zero. Its characters need no encoding in a URL or escaping in
    // SQL.
    char text[48];
    std::snprintf(text, sizeof text, "kalvera-%016llx-%llu", static_cast<unsigned long long>(seed),
                  static_cast<unsigned long long>(++counter));
    return text;
}

// What an error status of ClickHouse says, in Russian.
std::string statusMeaning(long status, std::string_view serverText) {
    // The first match wins and the search is case-sensitive, so the order of the tests matters.
    // The status counts only for 401; otherwise the server's words decide.
    if (status == 401 || serverText.find("password") != std::string_view::npos ||
        serverText.find("Unknown user") != std::string_view::npos)
        return W("неверное имя пользователя или пароль");
    if (serverText.find("Database") != std::string_view::npos &&
        serverText.find("doesn't exist") != std::string_view::npos)
        return W("нет такой базы данных");
    if (serverText.find("Table") != std::string_view::npos && serverText.find("doesn't exist") != std::string_view::npos)
        return W("нет таблицы публикаций (на сервер еще ничего не опубликовано?)");
    if (serverText.find("Timeout exceeded") != std::string_view::npos)
        return W("запрос не выполнен за отведенное время и отменен");
    // The missing first letter lets one test match both "Connection" and "connect".
    if (serverText.find("onnect") != std::string_view::npos || serverText.find("ALL_CONNECTION_TRIES_FAILED") != std::string_view::npos)
        return W("недоступен шард кластера");
    if (serverText.find("Memory limit") != std::string_view::npos) return W("серверу не хватило памяти");
    return W("ошибка сервера");
}

}  // namespace

bool ParseServers(std::string_view list, std::vector<std::string>& servers, std::string& error) {
    servers.clear();
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view item = list.substr(from, comma - from);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '/')) item.remove_suffix(1);
        const bool http = item.rfind("http://", 0) == 0, https = item.rfind("https://", 0) == 0;
        const std::string_view host = item.substr(http ? 7 : https ? 8 : 0);
        // Trailing slashes are gone by now, so a slash left in the host means a path. The other
        // characters would bring in parameters, a fragment or a user name, and request appends its
        // own "/?..." to the address.
        if ((!http && !https) || host.empty() || host.find_first_of("/?#@ ") != std::string_view::npos) {
            error = W("Адрес сервера \"") + W(item) +
                    W("\" не подходит: нужен адрес http://сервер:порт или https://сервер:порт");
            // The addresses accepted before the bad one are dropped too, so a caller never gets
            // part of a list.
            servers.clear();
            return false;
        }
        servers.emplace_back(item);
        from = comma + 1;
    }
    if (servers.empty()) {
        error = W("Не задан адрес сервера");
        return false;
    }
    return true;
}

std::string SqlString(std::string_view utf8) {
    std::string out = "'";
    for (const char c : utf8) {
        // A quote would end the literal and a backslash would change the character after it:
        // O'Neil becomes 'O\'Neil'. The bytes of a multi-byte UTF-8 character are all above 127,
        // so none is taken for either sign.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

bool IsIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The number of clients is read from connection_, not from the parameter, which has been moved
// from by then. This relies on connection_ being declared before clients_.
ClickHouse::ClickHouse(Connection connection) : connection_(std::move(connection)), clients_(connection_.servers.size()) {}

ClickHouse::~ClickHouse() = default;

void ClickHouse::Execute(size_t server, std::string_view sql) {
    // The SQL travels as the body. No time limit is given to the server here, so only the client's
    // timeout, followed by cancel, bounds the statement.
    request(clients_.at(server), server, {}, std::string(sql), nullptr, false);
}

std::string ClickHouse::Select(size_t server, std::string_view sql) {
    // the short queries of a user's layouts read the same columns again and again: the server keeps them
    // decompressed between them (its uncompressed_cache_size)
    return request(clients_.at(server), server,
                   "&use_uncompressed_cache=1&max_execution_time=" + std::to_string(connection_.timeoutSeconds),
                   std::string(sql) + " FORMAT TabSeparated", nullptr, true);
}

void ClickHouse::Insert(size_t server, std::string_view table, std::string_view columns,
                        const std::function<size_t(char*, size_t)>& source, size_t blockRows) {
    HttpClient client;  // a connection of its own: inserts run on several threads
    const std::string query =
        "INSERT INTO " + std::string(table) + " (" + std::string(columns) + ") FORMAT TabSeparated";
    // The body is taken up by the streamed rows, so the statement goes into the URL and has to be
    // percent-encoded. Equal upper and lower block bounds make the server form blocks of blockRows
    // rows.
    request(client, server,
            "&insert_distributed_sync=1&insert_distributed_timeout=" + std::to_string(connection_.timeoutSeconds) +
                "&max_insert_block_size=" + std::to_string(blockRows) + "&min_insert_block_size_rows=" +
                std::to_string(blockRows) + "&query=" + UrlEncode(query),
            {}, &source, false);
}

std::string ClickHouse::request(HttpClient& client, size_t server, std::string parameters, std::string body,
                                const std::function<size_t(char*, size_t)>* source, bool rows) {
    const std::string& address = connection_.servers.at(server);
    // Kept in a variable because cancel needs the same id after a timeout.
    const std::string queryId = newQueryId();
    HttpRequest r;
    r.server = address;
    r.url = address + "/?wait_end_of_query=1&query_id=" + queryId + parameters;
    r.user = connection_.user;
    r.password = connection_.password;
    r.caFile = connection_.caFile;
    r.body = std::move(body);
    if (source) r.source = *source;
    r.timeoutSeconds = connection_.timeoutSeconds;
    HttpAnswer answer;
    try {
        answer = client.Post(r);
    } catch (const ServerError& e) {
        if (e.kind == ServerError::Kind::Timeout) {
            // A client that stops waiting does not by itself stop the query, so it is killed
            // before the error goes up. Other kinds of failure are passed on unchanged.
            cancel(server, queryId);
            throw ServerError(e.kind, e.text + W("; запрос отменен на сервере"));
        }
        throw;
    }
    const std::string prefix = W("Сервер ") + W(address);
    if (answer.status != 200) {
        const std::string text = ServerText(answer.body);
        throw ServerError(ServerError::Kind::Answer, prefix + ": " + statusMeaning(answer.status, text) + " (HTTP " +
                                                         std::to_string(answer.status) + "): " + W(text));
    }
    // an answer that stops short of its last line, or carries an error after its rows, is no whole answer
    if (rows && !answer.body.empty()) {
        // The search starts at the last but one character, to step over the newline that ends the
        // body. For "1\n2\n" it starts at index 2, finds the newline at 1 and leaves "2\n" as the
        // tail.
        const size_t lastLine = answer.body.rfind('\n', answer.body.size() - 2);
        const std::string_view tail =
            std::string_view(answer.body).substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        if (answer.body.back() != '\n' || tail.rfind("Code: ", 0) == 0)
            throw ServerError(ServerError::Kind::Answer,
                              prefix + W(": ответ пришел не целиком: ") + W(ServerText(tail)));
    }
    return std::move(answer.body);
}

void ClickHouse::cancel(size_t server, const std::string& queryId) {
    try {
        // A fresh client leaves the one whose request has just failed alone.
        HttpClient client;
        HttpRequest r;
        r.server = connection_.servers.at(server);
        r.url = r.server + "/";
        r.user = connection_.user;
        r.password = connection_.password;
        r.caFile = connection_.caFile;
        r.body = "KILL QUERY WHERE query_id = " + SqlString(queryId) + " ASYNC";
        // The short limits replace the connection's own, which may be many minutes: the user has
        // already waited that long, and the cancelling adds at most about 10 seconds.
        r.connectSeconds = 5;
        r.timeoutSeconds = 10;
        // The answer is not looked at, and a ServerError is swallowed, so that the caller still
        // reports the timeout that led here.
        client.Post(r);
    } catch (const ServerError&) {
        // a server that does not answer has no query to cancel that we could reach
    }
}

}  // namespace kv::server
