#include "http/h2_exchange.h"

#include <string>

#include "http/h2_pool.h"
#include "http/host_gate.h"
#include "http/http_client.h"

H2Attempt h2_exchange(HttpClient& client, const HttpSettings& settings, std::string_view request,
                      std::string_view url, const UrlParts& parts, const ExchangeFlavour& flavour,
                      BodySink& sink) {
    ExchangeError error;
    H2Pool& pool = client.h2_sessions();
    const std::string address(url);
    H2Pool::Lease lease = pool.take(
        h2_pool_key(parts.host, parts.port), address,
        [&] {
            return ssl_socket_connect(settings, client.tls_context(), parts.host.c_str(),
                                      parts.port, &error, true);
        },
        settings.streams, settings.io_timeout_ms);
    // Exchanges to the host held back at the HTTP/1.1 connection count may start now, not
    // at their next look.
    if (lease.new_session) client.host_gate().limits_changed();
    H2Attempt attempt;
    if (lease.cancelled) {
        attempt.outcome.emplace();
        attempt.outcome->error = ExchangeError::of(HttpFailure::Cancelled, "socket send() failed");
        return attempt;
    }
    if (lease.failed) {
        // No reason: the session could not be had (memory).
        if (error.text.empty())
            error = ExchangeError::of(SinkFailure::OutOfMemory, out_of_memory_text(-1));
        attempt.outcome.emplace();
        attempt.outcome->error = std::move(error);
        return attempt;
    }
    if (lease.http11) {
        if (lease.http11_connection != nullptr) {
            attempt.http11 = connection_adopt_tls(client, lease.http11_connection);
        }
        return attempt;
    }
    std::unique_ptr<H2Stream> stream = std::move(lease.stream);
    if (stream == nullptr) {
        // The session stopped taking streams just now: the next try connects anew.
        attempt.outcome.emplace();
        attempt.outcome->error = ExchangeError::of(HttpFailure::Send, "socket send() failed");
        attempt.outcome->unprocessed = true;
        return attempt;
    }
    ExchangeOutcome& outcome =
        attempt.outcome.emplace(exchange_run(*stream, request, url, 1, flavour, sink, settings));
    // A session asks again on its own terms (unprocessed), never as a stale connection.
    outcome.lostUnanswered = false;
    outcome.reusable = false;
    outcome.unprocessed = stream->end() == H2StreamEnd::Unprocessed;
    const H2Fate fate = stream->fate();
    if (outcome.end == ExchangeEnd::Failed && outcome.error.sink == SinkFailure::None) {
        outcome.error.text += h2_fate_text(fate);
    }
    // The answer that broke the connection is asked again on a connection of its own.
    if (fate.cause == H2Cause::BrokeConnection) pool.isolate(address);
    if (outcome.end != ExchangeEnd::Failed) pool.release(address);
    return attempt;
}

std::string h2_pool_key(std::string_view host, int port) {
    return std::string(host) + ":" + std::to_string(port);
}
