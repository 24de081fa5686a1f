#pragma once
// HTTP/2 for the client's kept-alive https exchanges: the exchange runs over a stream of
// the one session its host:port has (http/h2_pool.h), connecting with ALPN offering "h2"
// and "http/1.1"; the server's choice decides. A server that chose HTTP/1.1 is left to
// the HTTP/1.1 path, which gets the new connection. Plain http never comes here.
#include <memory>
#include <optional>
#include <string_view>

#include "http/body_sink.h"
#include "http/connection.h"
#include "http/exchange_engine.h"
#include "http/url.h"

// Streams one connection carries at once at most, besides the server's own limit.
inline constexpr int kStreamsMin = 1;
inline constexpr int kStreamsMax = 100;
inline constexpr int kStreamsDefault = 32;

struct H2Attempt {
    // Set when the exchange ran over HTTP/2 (its outcome.unprocessed: ask again at once).
    std::optional<ExchangeOutcome> outcome;
    // Otherwise the server speaks HTTP/1.1: a new connection on which it just chose so,
    // for this exchange (null when that was known before).
    std::unique_ptr<Connection> http11;
};

// Runs the exchange over HTTP/2 when the address's server speaks it.
H2Attempt h2_exchange(std::string_view request, std::string_view url, const UrlParts& parts,
                      const ExchangeFlavour& flavour, BodySink& sink);

// The client's HTTP/2 settings: whether https offers "h2" (http.version auto; default on)
// and download.streams (clamped to kStreamsMin..kStreamsMax).
void http_set_h2(bool offer);
bool http_settings_h2();
void http_set_streams(int streams);
int http_settings_streams();

// Streams the session with host:port carries at once; 0 when none (yet) or HTTP/1.1.
int http_h2_stream_capacity(std::string_view host, int port);
// Every session closes once idle and what is known of servers is forgotten (tests).
void http_h2_sessions_close();
