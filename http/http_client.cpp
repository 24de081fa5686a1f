#include "http/http_client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <new>

#include "base/sockets.h"
#include "base/text_utils.h"
#include "http/connection.h"
#include "http/connection_pool.h"
#include "http/exchange_engine.h"
#include "http/failure_text.h"
#include "http/file_sink.h"
#include "http/h2_exchange.h"
#include "http/memory_sink.h"
#include "http/request_text.h"
#include "http/tls_context.h"
#include "http/transfer_cancel.h"

namespace {

// Redirects already followed at which a further redirect is refused.
constexpr int kRedirectLimit = 8;

// Times an HTTP/2 request the server did not process is asked again at once.
constexpr int kUnprocessedRetries = 4;

constexpr int kUserAgentMax = 255;

using SinkFactory = std::function<std::unique_ptr<BodySink>()>;

struct Fetched {
    ExchangeOutcome outcome;
    std::unique_ptr<BodySink> sink;  // of the exchange that produced the outcome
};

ExchangeOutcome failure(ExchangeError error) {
    ExchangeOutcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

// Every byte below 0x20 and DEL: any of them would break the request's header lines.
bool has_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// What one fetch works with: its client and the settings of the moment it began.
struct Fetcher {
    HttpClient& client;
    const HttpSettings settings;
    const ExchangeFlavour& flavour;
    const SinkFactory& make_sink;
};

// One exchange on its connection; the connection is put back only when the exchange
// found it reusable.
ExchangeOutcome exchange_once(const Fetcher& fetcher, std::string_view url, const UrlParts& parts,
                              bool keepAlive, BodySink& sink) {
    std::string request, error;
    if (!build_get_request(parts, keepAlive, fetcher.settings.user_agent,
                           fetcher.flavour.requestBufferSize, &request, &error)) {
        return failure(ExchangeError::of(HttpFailure::BadAddress, error));
    }
    // Held until the connection is put back or closed.
    HostSlot slot(fetcher.client.host_gate(), fetcher.client.h2_sessions(), fetcher.settings,
                  parts.host, parts.port, parts.tls);
    // No request starts while the run is paused.
    if (slot.held()) transfer_pause_wait();
    if (!slot.held() || transfer_cancel_aborts()) {
        return failure(ExchangeError::of(HttpFailure::Send, "socket send() failed"));
    }
    std::unique_ptr<Connection> connection;
    if (parts.tls && keepAlive && fetcher.settings.offer_h2) {
        H2Attempt h2 = h2_exchange(fetcher.client, fetcher.settings, request, url, parts,
                                   fetcher.flavour, sink);
        if (h2.outcome) return std::move(*h2.outcome);
        connection = std::move(h2.http11);
    }
    if (connection == nullptr) {
        ExchangeError refused;
        connection = fetcher.client.open_connection(fetcher.settings, parts.host, parts.port,
                                                    parts.tls, keepAlive, &refused);
        if (connection == nullptr) return failure(std::move(refused));
    }
    ExchangeOutcome outcome =
        exchange_run(*connection, request, url, keepAlive, fetcher.flavour, sink, fetcher.settings);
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
Fetched fetch(const Fetcher& fetcher, std::string_view url, ConnectionMode mode, int depth,
              int asked_again = 0) {
    const bool keepAlive = mode == ConnectionMode::KeepAlive;
    Fetched fetched;
    UrlParts parts;
    if (!url_parse(url, &parts)) {
        fetched.outcome = failure(ExchangeError::of(HttpFailure::BadAddress, kBadAddressText));
        return fetched;
    }
    fetched.sink = fetcher.make_sink();
    if (fetched.sink == nullptr) {
        fetched.outcome =
            failure(ExchangeError::of(SinkFailure::OutOfMemory, out_of_memory_text(-1)));
    } else {
        // Redirect targets resolve against the address as it went out (encoded, without
        // dot segments), never against the raw GBK text.
        fetched.outcome = exchange_once(fetcher, url_text(parts), parts, keepAlive, *fetched.sink);
    }
    url_parts_free(&parts);

    ExchangeOutcome& outcome = fetched.outcome;
    if (outcome.end == ExchangeEnd::Redirect) {
        std::string location = outcome.header.location;
        if (fetcher.flavour.cutsWebpOnRedirect &&
            text_ends_with_nocase(location.c_str(), "_.webp")) {
            location.resize(location.size() - 6);
        }
        if (depth < kRedirectLimit) {
            return fetch(fetcher, location, ConnectionMode::KeepAlive, depth + 1);
        }
        outcome.end = ExchangeEnd::Failed;
        outcome.error = redirect_limit_failure();
        return fetched;
    }
    // A request the HTTP/2 server refused or left behind a GOAWAY was not processed: it
    // goes out again at once on a new stream (of a new connection after a GOAWAY).
    if (outcome.end == ExchangeEnd::Failed && outcome.unprocessed &&
        asked_again < kUnprocessedRetries && !transfer_cancel_refuses()) {
        return fetch(fetcher, url, mode, depth, asked_again + 1);
    }
    // A request lost on a pooled connection that the server had closed was never
    // answered: it goes out once more on a connection of its own. Every other failure is
    // the caller's to retry or not, so that a failing server is asked once a try.
    if (outcome.end == ExchangeEnd::Failed && outcome.lostUnanswered && keepAlive &&
        depth <= kRedirectLimit - 1 && !transfer_cancel_refuses()) {
        return fetch(fetcher, url, ConnectionMode::Close, depth);
    }
    // A transfer the run ended failed because of that, whatever its connection showed.
    if (outcome.end == ExchangeEnd::Failed && outcome.error.sink == SinkFailure::None &&
        transfer_cancel_aborts()) {
        outcome.error.failure = HttpFailure::Cancelled;
    }
    return fetched;
}

template <typename Result>
void fill_failure(Result* result, const ExchangeError& error) {
    result->failure = error.failure;
    result->sinkFailure = error.sink;
    result->errorKind = error_kind(error.failure, error.sink);
    result->errorText = error.text;
    result->transient = is_transient(error.failure, result->statusCode);
}

// Runs the fetch and fills the caller's record: `take_body` moves what the sink holds
// into it on success. Memory that cannot be had anywhere on the way is a failure too.
template <typename Result, typename TakeBody>
std::unique_ptr<Result, void (*)(Result*)> fetch_into(const Fetcher& fetcher, std::string_view url,
                                                      ConnectionMode mode, TakeBody take_body) {
    auto* result = new (std::nothrow) Result();
    if (result == nullptr) std::terminate();  // not even the record of a failure fits
    std::unique_ptr<Result, void (*)(Result*)> owned(result, [](Result* r) { delete r; });
    try {
        Fetched fetched = fetch(fetcher, url, mode, 0);
        result->head = std::move(fetched.outcome.head);
        result->statusCode = fetched.outcome.header.statusCode;
        result->retryAfterSeconds = fetched.outcome.header.retryAfterSeconds;
        result->header = std::move(fetched.outcome.header);
        if (fetched.outcome.end == ExchangeEnd::Complete) {
            take_body(result, *fetched.sink);
            result->ok = 1;
        } else {
            fill_failure(result, fetched.outcome.error);
        }
    } catch (const std::bad_alloc&) {
        fill_failure(result, ExchangeError::of(SinkFailure::OutOfMemory, out_of_memory_text(-1)));
    }
    return owned;
}

DownloadResultPtr download_with(HttpClient& client, std::string_view url, ConnectionMode keepAlive,
                                const SinkFactory& make_sink) {
    auto filled =
        fetch_into<DownloadResult>(Fetcher{client, client.settings(), kFileExchange, make_sink},
                                   url, keepAlive, [](DownloadResult* result, BodySink& sink) {
                                       auto& file = static_cast<FileSink&>(sink);
                                       result->bytesWritten = static_cast<int>(file.size());
                                       result->file = file.kept_path();
                                   });
    return DownloadResultPtr(filled.release());
}

}  // namespace

void http_response_free(HttpResponse* response) {
    delete response;
}
void download_result_free(DownloadResult* result) {
    delete result;
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

HttpResponsePtr HttpClient::request(std::string_view url, ConnectionMode keepAlive) {
    const SinkFactory make_sink = [] {
        return std::unique_ptr<BodySink>(new (std::nothrow) MemorySink());
    };
    auto filled =
        fetch_into<HttpResponse>(Fetcher{*this, settings(), kMemoryExchange, make_sink}, url,
                                 keepAlive, [](HttpResponse* response, BodySink& sink) {
                                     response->body = static_cast<MemorySink&>(sink).take_body();
                                     response->length = static_cast<int>(response->body.size());
                                 });
    return HttpResponsePtr(filled.release());
}

DownloadResultPtr HttpClient::download(std::string_view url, ConnectionMode keepAlive,
                                       std::string_view filePath) {
    std::string path(filePath);
    return download_with(*this, url, keepAlive, [&path] {
        return std::unique_ptr<BodySink>(new (std::nothrow) FileSink(
            path, static_cast<std::size_t>(kFileExchange.bodyReadSize)));
    });
}

DownloadResultPtr HttpClient::download_in_folder(std::string_view url, ConnectionMode keepAlive,
                                                 std::string_view folder) {
    std::string path(folder);
    return download_with(*this, url, keepAlive, [&path] {
        return std::unique_ptr<BodySink>(
            FileSink::new_in_folder(path, static_cast<std::size_t>(kFileExchange.bodyReadSize)));
    });
}

std::unique_ptr<Connection> HttpClient::open_connection(const HttpSettings& settings,
                                                        const std::string& host, int port, bool tls,
                                                        bool keepAlive, ExchangeError* error) {
    return connection_open(*this, settings, host, port, tls, keepAlive, error);
}

std::shared_ptr<TlsContext> HttpClient::tls_context() {
    std::lock_guard<std::mutex> guard(lock_);
    if (tls_ == nullptr) tls_ = std::make_shared<TlsContext>(settings_.ca_file);
    return tls_;
}

HttpSettings HttpClient::settings() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

bool HttpClient::set_user_agent(std::string_view user_agent) {
    if (user_agent.size() > kUserAgentMax || has_control_byte(user_agent)) return false;
    std::lock_guard<std::mutex> guard(lock_);
    settings_.user_agent = std::string(user_agent);
    return true;
}

void HttpClient::set_ca_file(std::string_view pem_path) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.ca_file = std::string(pem_path);
    tls_.reset();
}

void HttpClient::set_service_fallback(std::string_view domain_suffix, std::string_view ipv4) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.service_suffix = std::string(domain_suffix);
    settings_.service_ipv4 = std::string(ipv4);
}

void HttpClient::set_io_timeout_ms(int milliseconds) {
    std::lock_guard<std::mutex> guard(lock_);
    if (milliseconds > 0) settings_.io_timeout_ms = milliseconds;
}

void HttpClient::set_connect_wait_ms(int milliseconds) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.connect_wait_ms = milliseconds;
}

void HttpClient::set_transfer_timeout_s(int seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    // Held below INT_MAX milliseconds.
    if (seconds > 0) settings_.transfer_timeout_ms = std::min(seconds, INT_MAX / 1000) * 1000;
}

void HttpClient::set_transfer_limits_ms(int transfer_timeout_ms, int min_speed_window_ms) {
    std::lock_guard<std::mutex> guard(lock_);
    if (transfer_timeout_ms > 0) settings_.transfer_timeout_ms = transfer_timeout_ms;
    if (min_speed_window_ms > 0) settings_.min_speed_window_ms = min_speed_window_ms;
}

void HttpClient::set_min_speed_bytes(int bytes_per_second) {
    std::lock_guard<std::mutex> guard(lock_);
    if (bytes_per_second >= 0) settings_.min_speed_bytes = bytes_per_second;
}

void HttpClient::set_clock(long long (*now_ms)()) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.clock = now_ms;
}

void HttpClient::set_connect_to(std::string_view host, int port, std::string_view target_host,
                                int target_port) {
    std::lock_guard<std::mutex> guard(lock_);
    std::pair<std::string, int> key{std::string(host), port};
    if (target_host.empty()) {
        settings_.connect_to.erase(key);
    } else {
        settings_.connect_to[key] = ConnectTarget{std::string(target_host), target_port};
    }
}

void HttpClient::set_h2(bool offer) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.offer_h2 = offer;
}

void HttpClient::set_streams(int streams) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.streams = std::clamp(streams, kStreamsMin, kStreamsMax);
}

void HttpClient::set_connections_per_host(int connections) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.connections_per_host = std::max(connections, 0);
}

void HttpClient::restore_defaults() {
    std::lock_guard<std::mutex> guard(lock_);
    settings_ = HttpSettings();
    tls_.reset();
}

int host_gate_capacity(HttpClient& client, const std::vector<GateHost>& hosts) {
    return host_gate_capacity(client.settings(), client.h2_sessions(), hosts);
}
