/*
 * Posts a request through libcurl and gives back the status and body, or throws when the exchange
 * itself fails. HttpClient keeps one curl handle for its lifetime; Post clears its options, sets
 * them anew from the request, runs the transfer and sorts curl's result codes into the kinds of
 * ServerError. An HTTP error status is not a failure here: the caller judges it and can use
 * ServerText to get the readable part of the body. UrlEncode prepares values for the request's
 * URL.
 */
#include "server/http.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "store/text1251.h"

namespace kv::server {
namespace {

// libcurl's global set-up, once per process, before the first handle.
void initOnce() {
    // curl_global_init is not thread-safe in every libcurl build, and clients may be made on
    // several threads, so call_once makes the others wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Called once for each piece of the body that arrives. Returning any other number than the bytes
// given would make curl abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Carries the body's source into the C callback and an exception back out of it.
struct Upload {
    const std::function<size_t(char*, size_t)>* source;
    std::exception_ptr failure;
};

size_t onUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    try {
        return (*upload->source)(buffer, size * count);
    } catch (...) {
        // An exception must not unwind through curl's C code. It is stored here, the abort code
        // stops the transfer, and Post throws it again afterwards.
        upload->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

}  // namespace

struct HttpClient::Impl {
    CURL* curl = nullptr;
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {
    initOnce();
    d->curl = curl_easy_init();
    if (!d->curl) throw ServerError(ServerError::Kind::Unreachable, W("Не удалось начать соединение с сервером"));
}

HttpClient::~HttpClient() { curl_easy_cleanup(d->curl); }

HttpAnswer HttpClient::Post(const HttpRequest& request) {
    CURL* curl = d->curl;
    // Clears the options of the previous request, among them pointers to its body and answer, but
    // keeps open connections, so the next request to the same server can reuse one.
    curl_easy_reset(curl);
    HttpAnswer answer;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps curl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    // a proxy of the environment is not for a database server
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    if (!request.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain; charset=UTF-8");
    // An empty value removes the header curl may add by itself to larger bodies, which makes it
    // wait for the server's go-ahead before sending.
    headers = curl_slist_append(headers, "Expect:");
    Upload upload{&request.source, nullptr};
    if (request.source) {
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, onUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        // The length of a streamed body is not known beforehand, so it goes out in chunks until
        // the source returns 0.
        headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    } else {
        // curl does not copy this data; the request outlives the transfer, so the pointer stays
        // valid. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // Comes before the result code is looked at; otherwise the caller would get a broken
    // connection instead of the real reason the source failed. The exception keeps its own type.
    if (upload.failure) std::rethrow_exception(upload.failure);

    const std::string server = W("Сервер ") + W(request.server);
    // curl fills the buffer only when it has details; the general text of the code stands in
    // otherwise.
    const std::string detail = W(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
    switch (code) {
        case CURLE_OK: break;
        case CURLE_OPERATION_TIMEDOUT:
            throw ServerError(ServerError::Kind::Timeout,
                              server + W(" не ответил за отведенное время (") + detail + ")");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            throw ServerError(ServerError::Kind::Unreachable, server + W(" недоступен: ") + detail);
        // The server was reached but no trusted connection came about, which is told apart from a
        // server that is down.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            throw ServerError(ServerError::Kind::Refused,
                              server + W(": защищенное соединение не установлено: ") + detail);
        default:
            throw ServerError(ServerError::Kind::Unreachable,
                              server + W(": соединение прервано: ") + detail);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

std::string ServerText(std::string_view body) {
    std::string_view text = body;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    // an error that came after rows began stands at the end of the body
    if (const size_t at = text.rfind("Code: "); at != std::string_view::npos) text = text.substr(at);
    // Two wordings are handled. Without "e.displayText()", the code is cut at the first comma or
    // dot: "Code: 81. DB::Exception: No x (version 1)" becomes "DB::Exception: No x (version 1)",
    // and the steps below leave "No x".
    if (const size_t at = text.find("e.displayText() = "); at != std::string_view::npos)
        text = text.substr(at + 18);
    else if (text.rfind("Code: ", 0) == 0)
        if (const size_t dot = text.find_first_of(",."); dot != std::string_view::npos) {
            text = text.substr(dot + 1);
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        }
    if (text.rfind("DB::Exception: ", 0) == 0) text.remove_prefix(15);
    if (const size_t at = text.rfind(", e.what() = "); at != std::string_view::npos) text = text.substr(0, at);
    if (const size_t at = text.rfind(" (version "); at != std::string_view::npos) text = text.substr(0, at);
    // Bounds, in bytes, what ends up in a message when the answer is something long, such as a
    // whole page.
    if (text.size() > 2000) text = text.substr(0, 2000);
    return std::string(text);
}

std::string UrlEncode(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Made unsigned because the shift of a negative char would index outside the digits. The
        // byte D1 gives "%D1", and a space gives "%20".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

}  // namespace kv::server
