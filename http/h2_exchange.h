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
#include "http/http_settings.h"
#include "http/url.h"

class HttpClient;

struct H2Attempt {
    // Set when the exchange ran over HTTP/2 (its outcome.unprocessed: ask again at once).
    std::optional<ExchangeOutcome> outcome;
    // Otherwise the server speaks HTTP/1.1: a new connection on which it just chose so,
    // for this exchange (null when that was known before).
    std::unique_ptr<Connection> http11;
};

// Runs the exchange over HTTP/2, on a session of `client`, when the address's server
// speaks it.
H2Attempt h2_exchange(HttpClient& client, const HttpSettings& settings, std::string_view request,
                      std::string_view url, const UrlParts& parts, const ExchangeFlavour& flavour,
                      BodySink& sink);

// The key of host:port's session in the client's H2Pool.
std::string h2_pool_key(std::string_view host, int port);
