#include "http/http_client.h"

#include <openssl/ssl.h>

#include <csignal>
#include <functional>
#include <mutex>
#include <new>

#include "base/text_utils.h"
#include "http/connection.h"
#include "http/connection_pool.h"
#include "http/exchange_engine.h"
#include "http/file_sink.h"
#include "http/h2_exchange.h"
#include "http/host_gate.h"
#include "http/http_settings.h"
#include "http/memory_sink.h"
#include "http/request_text.h"
#include "http/transfer_cancel.h"

namespace {

// Redirects already followed at which a further redirect is refused.
constexpr int kRedirectLimit = 8;

// Times an HTTP/2 request the server did not process is asked again at once.
constexpr int kUnprocessedRetries = 4;

using SinkFactory = std::function<std::unique_ptr<BodySink>()>;

struct Fetched {
    ExchangeOutcome outcome;
    std::unique_ptr<BodySink> sink;  // of the exchange that produced the outcome
};

ExchangeOutcome failure(HttpErrorKind kind, std::string text) {
    ExchangeOutcome outcome;
    outcome.error = ExchangeError{kind, std::move(text)};
    return outcome;
}

// One exchange on its connection; the connection is put back only when the exchange
// found it reusable.
ExchangeOutcome exchange_once(std::string_view url, const UrlParts& parts, bool keepAlive,
                              const ExchangeFlavour& flavour, BodySink& sink) {
    std::string request, error;
    if (!build_get_request(parts, keepAlive, http_settings_user_agent(), flavour.requestBufferSize,
                           &request, &error)) {
        return failure(HttpErrorKind::CannotSend, error);
    }
    // Held until the connection is put back or closed.
    HostSlot slot(parts.host, parts.port, parts.tls);
    if (!slot.held()) return failure(HttpErrorKind::CannotSend, "socket send() failed");
    std::unique_ptr<Connection> connection;
    if (parts.tls && keepAlive && http_settings_h2()) {
        H2Attempt h2 = h2_exchange(request, url, parts, flavour, sink);
        if (h2.outcome) return std::move(*h2.outcome);
        connection = std::move(h2.http11);
    }
    if (connection == nullptr) {
        connection = connection_open(parts.host, parts.port, parts.tls, keepAlive, &error);
    }
    if (connection == nullptr) {
        // No address, refused or timed out may pass later; a refused handshake does not.
        ExchangeOutcome outcome = failure(HttpErrorKind::CannotSend, error);
        outcome.error.transient = error != kTlsHandshakeFailedText;
        return outcome;
    }
    ExchangeOutcome outcome = exchange_run(*connection, request, url, keepAlive, flavour, sink);
    // Only a connection that carried an earlier exchange can have been closed by the
    // server while it waited in the pool; on a new one the same loss is the server's answer.
    outcome.lostUnanswered = outcome.lostUnanswered && connection->reused();
    if (outcome.reusable) {
        connection->put_back(parts.host, parts.port);
    } else {
        // Failures, "close", HTTP/1.0 without keep-alive, bytes beyond the response and
        // redirects: a redirect's own body was never read, so the connection cannot
        // carry another exchange.
        connection->close();
    }
    return outcome;
}

// depth: redirects already followed on the way to `url`; asked_again: times `url` was
// asked again after the server did not process it.
Fetched fetch(std::string_view url, ConnectionMode mode, int depth, const ExchangeFlavour& flavour,
              const SinkFactory& make_sink, int asked_again = 0) {
    const bool keepAlive = mode == ConnectionMode::KeepAlive;
    Fetched fetched;
    UrlParts parts;
    if (!url_parse(url, &parts)) {
        fetched.outcome = failure(HttpErrorKind::CannotSend, kBadAddressText);
        return fetched;
    }
    fetched.sink = make_sink();
    if (fetched.sink == nullptr) {
        fetched.outcome = failure(HttpErrorKind::BadResponse, out_of_memory_text(-1));
    } else {
        // Redirect targets resolve against the address as it went out (encoded, without
        // dot segments), never against the raw GBK text.
        fetched.outcome = exchange_once(url_text(parts), parts, keepAlive, flavour, *fetched.sink);
    }
    url_parts_free(&parts);

    ExchangeOutcome& outcome = fetched.outcome;
    if (outcome.end == ExchangeEnd::Redirect) {
        std::string location = outcome.header.location;
        if (flavour.cutsWebpOnRedirect && text_ends_with_nocase(location.c_str(), "_.webp")) {
            location.resize(location.size() - 6);
        }
        if (depth < kRedirectLimit) {
            return fetch(location, ConnectionMode::KeepAlive, depth + 1, flavour, make_sink);
        }
        outcome.end = ExchangeEnd::Failed;
        outcome.error = ExchangeError{HttpErrorKind::BadResponse, "HTTP连继跳转已超过允许的次数。"};
        return fetched;
    }
    // A request the HTTP/2 server refused or left behind a GOAWAY was not processed: it
    // goes out again at once on a new stream (of a new connection after a GOAWAY).
    if (outcome.end == ExchangeEnd::Failed && outcome.unprocessed &&
        asked_again < kUnprocessedRetries && !transfer_cancel_refuses()) {
        return fetch(url, mode, depth, flavour, make_sink, asked_again + 1);
    }
    // A request lost on a pooled connection that the server had closed was never
    // answered: it goes out once more on a connection of its own. Every other failure is
    // the caller's to retry or not, so that a failing server is asked once a try.
    if (outcome.end == ExchangeEnd::Failed && outcome.lostUnanswered && keepAlive &&
        depth <= kRedirectLimit - 1 && !transfer_cancel_refuses()) {
        return fetch(url, ConnectionMode::Close, depth, flavour, make_sink);
    }
    return fetched;
}

// Runs the fetch and fills the caller's record: `take_body` moves what the sink holds
// into it on success. Memory that cannot be had anywhere on the way is a failure too.
template <typename Result, typename TakeBody>
std::unique_ptr<Result, void (*)(Result*)> fetch_into(std::string_view url, ConnectionMode mode,
                                                      const ExchangeFlavour& flavour,
                                                      const SinkFactory& make_sink,
                                                      TakeBody take_body) {
    auto* result = new (std::nothrow) Result();
    if (result == nullptr) std::terminate();  // not even the record of a failure fits
    std::unique_ptr<Result, void (*)(Result*)> owned(result, [](Result* r) { delete r; });
    try {
        Fetched fetched = fetch(url, mode, 0, flavour, make_sink);
        result->head = std::move(fetched.outcome.head);
        result->statusCode = fetched.outcome.header.statusCode;
        result->retryAfterSeconds = fetched.outcome.header.retryAfterSeconds;
        if (fetched.outcome.end == ExchangeEnd::Complete) {
            take_body(result, *fetched.sink);
            result->ok = 1;
        } else {
            result->errorKind = fetched.outcome.error.kind;
            result->errorText = std::move(fetched.outcome.error.text);
            result->transient = fetched.outcome.error.transient;
        }
    } catch (const std::bad_alloc&) {
        result->errorKind = HttpErrorKind::BadResponse;
        result->errorText = out_of_memory_text(-1);
    }
    return owned;
}

}  // namespace

void http_response_free(HttpResponse* response) {
    delete response;
}
void download_result_free(DownloadResult* result) {
    delete result;
}

HttpResponsePtr http_request(std::string_view url, ConnectionMode keepAlive) {
    auto filled = fetch_into<HttpResponse>(
        url, keepAlive, kMemoryExchange,
        [] { return std::unique_ptr<BodySink>(new (std::nothrow) MemorySink()); },
        [](HttpResponse* response, BodySink& sink) {
            response->body = static_cast<MemorySink&>(sink).take_body();
            response->length = static_cast<int>(response->body.size());
        });
    return HttpResponsePtr(filled.release());
}

DownloadResultPtr http_download(std::string_view url, ConnectionMode keepAlive,
                                std::string_view filePath) {
    std::string path(filePath);
    auto filled = fetch_into<DownloadResult>(
        url, keepAlive, kFileExchange,
        [&path] {
            return std::unique_ptr<BodySink>(new (std::nothrow) FileSink(
                path, static_cast<std::size_t>(kFileExchange.bodyReadSize)));
        },
        [](DownloadResult* result, BodySink& sink) {
            result->bytesWritten = static_cast<int>(sink.size());
        });
    return DownloadResultPtr(filled.release());
}

void http_client_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        socket_pool_init();
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        ssl_socket_pool_init();
        // A peer that closes while TLS writes to it must fail that write, not end the
        // process: plain sends say so per call, OpenSSL's socket writes cannot.
        std::signal(SIGPIPE, SIG_IGN);
    });
}
