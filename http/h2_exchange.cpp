#include "http/h2_exchange.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "http/h2_pool.h"
#include "http/http_settings.h"

namespace {

std::atomic<bool> offer_h2{true};
std::atomic<int> max_streams{kStreamsDefault};

H2Pool& sessions() {
    static H2Pool pool;
    return pool;
}

std::string pool_key(std::string_view host, int port) {
    return std::string(host) + ":" + std::to_string(port);
}

ExchangeOutcome connect_failure(std::string text, bool transient) {
    ExchangeOutcome outcome;
    outcome.error = ExchangeError{HttpErrorKind::CannotSend, std::move(text), transient};
    return outcome;
}

}  // namespace

H2Attempt h2_exchange(std::string_view request, std::string_view url, const UrlParts& parts,
                      const ExchangeFlavour& flavour, BodySink& sink) {
    std::string error;
    H2Pool::Lease lease = sessions().take(
        pool_key(parts.host, parts.port),
        [&] { return ssl_socket_connect(parts.host.c_str(), parts.port, &error, true); },
        http_settings_streams(), http_settings_io_timeout_ms());
    H2Attempt attempt;
    if (lease.failed) {
        // No address, refused or timed out may pass later; a refused handshake does not.
        const bool transient = error != kTlsHandshakeFailedText;
        // An empty reason: the session could not be had (memory).
        attempt.outcome = connect_failure(error.empty() ? out_of_memory_text(-1) : error,
                                          transient && !error.empty());
        return attempt;
    }
    if (lease.http11) {
        if (lease.http11_connection != nullptr) {
            attempt.http11 = connection_adopt_tls(lease.http11_connection);
        }
        return attempt;
    }
    std::unique_ptr<H2Stream> stream = lease.session->open_stream();
    if (stream == nullptr) {
        // The session stopped taking streams just now: the next try connects anew.
        attempt.outcome = connect_failure("socket send() failed", true);
        attempt.outcome->unprocessed = true;
        return attempt;
    }
    attempt.outcome = exchange_run(*stream, request, url, 1, flavour, sink);
    // A session asks again on its own terms (unprocessed), never as a stale connection.
    attempt.outcome->lostUnanswered = false;
    attempt.outcome->reusable = false;
    attempt.outcome->unprocessed = stream->end() == H2StreamEnd::Unprocessed;
    return attempt;
}

void http_set_h2(bool offer) {
    offer_h2 = offer;
}
bool http_settings_h2() {
    return offer_h2;
}
void http_set_streams(int streams) {
    max_streams = std::clamp(streams, kStreamsMin, kStreamsMax);
}
int http_settings_streams() {
    return max_streams;
}

int http_h2_stream_capacity(std::string_view host, int port) {
    return sessions().stream_capacity(pool_key(host, port));
}

void http_h2_sessions_close() {
    sessions().close_all();
}
