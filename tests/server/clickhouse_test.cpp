// The HTTP client and the cluster connection against the two servers of scripts/clickhouse.sh, whose
// addresses the variable KV_CH_URLS holds (the test is skipped without it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "server/clickhouse.h"
#include "store/text1251.h"

namespace kv::server {
namespace {

// The result and the error text of ParseServers are dropped here, and with KV_CH_URLS unset the
// server list stays empty. Tests that go on to use servers[0] therefore call REQUIRE_SERVERS
// first. The timeout is in seconds; the cancellation test passes 1 in place of 60.
Connection testConnection(long timeout = 60) {
    Connection c;
    const char* urls = std::getenv("KV_CH_URLS");
    std::string error;
    if (urls) ParseServers(urls, c.servers, error);
    c.timeoutSeconds = timeout;
    return c;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself: inside a helper function it would leave only the helper, and the test would go on.
#define REQUIRE_SERVERS()                                                    \
    if (!std::getenv("KV_CH_URLS")) GTEST_SKIP() << "no servers: KV_CH_URLS is not set"

// The text of the error a body throws, in UTF-8.
template <class F>
std::string errorOf(F&& body, ServerError::Kind* kind = nullptr) {
    // Only ServerError is caught; an exception of another type goes on to the test framework and
    // fails the test.
    try {
        body();
    } catch (const ServerError& e) {
        // Written only when the body throws, so callers start with a value-initialized kind.
        if (kind) *kind = e.kind;
        return U(e.text);
    }
    // An empty text means that the body threw nothing, so the callers' searches for an expected
    // message then fail.
    return "";
}

TEST(ClickHouse, ErrorsNameTheServerAndGiveItsOwnText) {
    REQUIRE_SERVERS();
    ClickHouse ch(testConnection());
    const std::string head = ch.connection().servers[0];
    struct Case {
        const char* sql;
        const char* meaning;
        const char* serverText;
    } cases[] = {
        {"SELECT nosuchcolumn", "ошибка сервера", "Unknown identifier: nosuchcolumn"},
        {"SELECT * FROM nosuchdb.dataset", "нет такой базы данных", "Database nosuchdb doesn't exist"},
        // an error that comes after rows began: the status still says so, and no rows are taken
        {"SELECT number, throwIf(number = 150000) FROM system.numbers LIMIT 200000", "ошибка сервера",
         "Value passed to 'throwIf' function is non zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ServerError::Kind kind{};
        const std::string text = errorOf([&] { ch.Select(0, c.sql); }, &kind);
        EXPECT_EQ(kind, ServerError::Kind::Answer);
        // With start position 0, rfind can match only at the beginning, so this checks that the
        // message opens with the address and the meaning. The server's own words may stand
        // anywhere in it.
        EXPECT_EQ(text.rfind("Сервер " + head + ": " + c.meaning, 0), 0u) << text;
        EXPECT_NE(text.find(c.serverText), std::string::npos) << text;
    }
}

TEST(ClickHouse, AWrongPasswordIsSaidWithoutThePassword) {
    REQUIRE_SERVERS();
    Connection c = testConnection();
    c.user = "kalvera";
    c.password = "не тот пароль";
    ClickHouse ch(c);
    const std::string text = errorOf([&] { ch.Select(0, "SELECT 1"); });
    EXPECT_NE(text.find("неверное имя пользователя или пароль (HTTP 401)"), std::string::npos) << text;
    // The message may name the cause but must not repeat the password that was sent.
    EXPECT_EQ(text.find(c.password), std::string::npos);
    c.password = "kv-test-secret";
    // The same user gets in with the other password, which shows that the user exists and that the
    // password alone caused the refusal.
    EXPECT_EQ(ClickHouse(c).Select(0, "SELECT 1"), "1\n");
}

TEST(ClickHouse, AQueryPastItsTimeIsCancelledOnTheServer) {
    REQUIRE_SERVERS();
    ClickHouse ch(testConnection(1));
    const auto started = std::chrono::steady_clock::now();
    ServerError::Kind kind{};
    // each block sleeps: the query would run for 8 seconds
    const std::string text = errorOf(
        [&] { ch.Select(0, "SELECT sleep(2) FROM system.numbers LIMIT 4 SETTINGS max_block_size = 1"); }, &kind);
    // Four one-row blocks of 2 seconds make 8, and the limit is 1. A bound of 6 leaves room for a
    // slow stop, yet a query that ran to its end would fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    // Either side may end the query first: the client by its own timeout, or the server with an
    // error answer.
    EXPECT_TRUE(kind == ServerError::Kind::Timeout || kind == ServerError::Kind::Answer) << text;
    EXPECT_NE(text.find("Сервер " + ch.connection().servers[0]), std::string::npos) << text;
    // nothing of it keeps running there
    ClickHouse other(testConnection());
    std::string running = "1";
    // The query may take a moment to vanish from the process list, so it is polled up to 50 times
    // with 100 ms pauses, about 5 seconds besides the requests themselves.
    for (int i = 0; i < 50 && running != "0\n"; ++i) {
        // This query's own text contains the sleep pattern too; without the second condition it
        // would count itself and never reach 0.
        running = other.Select(0, "SELECT count() FROM system.processes WHERE query LIKE '%sleep(2)%' AND "
                                  "query NOT LIKE '%system.processes%'");
        if (running != "0\n") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(running, "0\n");
}

// Needs no test server, so it runs without KV_CH_URLS; it relies on nothing listening on that
// local port.
TEST(ClickHouse, AnAbsentServerIsSaid) {
    Connection c;
    c.servers = {"http://127.0.0.1:9"};
    ClickHouse ch(c);
    ServerError::Kind kind{};
    const std::string text = errorOf([&] { ch.Select(0, "SELECT 1"); }, &kind);
    EXPECT_EQ(kind, ServerError::Kind::Unreachable);
    EXPECT_EQ(text.rfind("Сервер http://127.0.0.1:9 недоступен: ", 0), 0u) << text;
}

TEST(ClickHouse, HttpsWithTheServersCertificate) {
    const char* https = std::getenv("KV_CH_HTTPS");
    if (!https) GTEST_SKIP() << "no HTTPS server: KV_CH_HTTPS is not set";
    Connection c;
    c.servers = {https};
    c.caFile = std::getenv("KV_CH_CA");
    EXPECT_EQ(ClickHouse(c).Select(0, "SELECT 1"), "1\n");
    // a certificate nobody vouches for is refused, and said so
    c.caFile.clear();
    ServerError::Kind kind{};
    const std::string text = errorOf([&] { ClickHouse(c).Select(0, "SELECT 1"); }, &kind);
    // A failed certificate check has a kind of its own, apart from the Unreachable of a server
    // that does not respond.
    EXPECT_EQ(kind, ServerError::Kind::Refused) << text;
    EXPECT_NE(text.find("защищенное соединение не установлено"), std::string::npos) << text;
}

TEST(ClickHouse, AddressesAreChecked) {
    struct Case {
        const char* list;
        size_t servers;
    } cases[] = {{"http://a:8123", 1}, {"http://a:8123, https://b:8443/", 2}, {"a:8123", 0},
                 {"http://", 0}, {"http://a:8123/path", 0}, {"", 0}, {"http://a,ftp://b", 0}};
    for (const Case& c : cases) {
        std::vector<std::string> servers;
        std::string error;
        EXPECT_EQ(ParseServers(c.list, servers, error), c.servers > 0) << c.list;
        EXPECT_EQ(servers.size(), c.servers) << c.list;
        if (c.servers == 0) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Three shapes of answer: the older one, cut before ", e.what()"; the newer one, which loses its
// version tail but keeps the error's name in brackets; and an error that follows rows already
// sent, where "1" and "2" are dropped.
TEST(ClickHouse, ServerTextOfEveryVersion) {
    EXPECT_EQ(ServerText("Code: 81, e.displayText() = DB::Exception: Database x doesn't exist, e.what() = "
                         "DB::Exception\n"),
              "Database x doesn't exist");
    EXPECT_EQ(ServerText("Code: 81. DB::Exception: Database x doesn't exist. (UNKNOWN_DATABASE) (version 23.8.1)\n"),
              "Database x doesn't exist. (UNKNOWN_DATABASE)");
    EXPECT_EQ(ServerText("1\n2\nCode: 395, e.displayText() = DB::Exception: late, e.what() = DB::Exception\n"), "late");
}

}  // namespace
}  // namespace kv::server
