#pragma once
// The one HTTP client of the programs, on libcurl: a request with its timeouts, the answer's status and
// body checked in one place, and every failure as a ServerError with a Russian text that names the server
// and gives the server's own words.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "store/error.h"

namespace kv::server {

// A failure talking to a server; text (Windows-1251) names the server.
class ServerError : public RunError {
public:
    enum class Kind { Unreachable, Timeout, Refused, Answer };
    ServerError(Kind kind, std::string text1251) : RunError(std::move(text1251)), kind(kind) {}
    Kind kind;
};

struct HttpRequest {
    std::string server;  // the server's address as the user gave it ("http://host:8123"), for the messages
    std::string url;     // the whole address of the request, its parameters included
    std::string user, password;  // HTTP basic authentication; no user: none
    std::string body;    // sent as it is, unless `source` is set
    // Streams the body: fills up to `size` bytes of `buffer` and returns how many; 0 ends the body.
    std::function<size_t(char* buffer, size_t size)> source;
    std::string caFile;  // HTTPS: certificates to trust besides the system's (a company's own CA)
    long connectSeconds = 10;
    long timeoutSeconds = 300;  // the whole request; 0: no limit
};

// The answer of a request that reached the server.
struct HttpAnswer {
    long status = 0;
    std::string body;
};

// One connection, kept open between requests to the same server. Not shared between threads.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request as a POST. Throws ServerError when no answer came (the server unreachable, the
    // time up, the body's source failing); an answer of any status is returned.
    HttpAnswer Post(const HttpRequest& request);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The text of an error answer of ClickHouse without its code and exception wrapping ("Code: 81,
// e.displayText() = DB::Exception: Database x doesn't exist, e.what() = DB::Exception" gives "Database x
// doesn't exist"), in UTF-8 as the server wrote it.
std::string ServerText(std::string_view body);

// Percent-encoding of a URL parameter's value.
std::string UrlEncode(std::string_view text);

}  // namespace kv::server
