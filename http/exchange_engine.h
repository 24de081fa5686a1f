#pragma once
// One HTTP exchange over a stream the caller opened: send the request, read and parse
// the head, dispatch on the status and deliver the body to a sink. The same engine
// serves the exchange into memory and the download into a file; what differs between
// them is an ExchangeFlavour. Connecting, putting the connection back, redirects and
// the repetition of a request lost on a stale connection are the caller's (http/http_client.cpp);
// so tests and fuzzers can run the engine over memory without sockets. Interim responses (1xx but
// 101) are passed over. The whole exchange is bound by the transfer deadline and, after its first
// seconds, by the minimum average speed of the client's settings. One thread per exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/body_sink.h"
#include "http/http_settings.h"
#include "http/response_header.h"
#include "http/stream.h"

// The receive buffer, the largest head and the largest read of the head.
inline constexpr int kReceiveBufferSize = 8192;
// The largest body accepted, announced or received.
inline constexpr int64_t kBodyCeiling = 10485760;

// A known length is never read past: each read asks for at most the bytes missing, so
// what follows the response stays on the connection.
struct ExchangeFlavour {
    int requestBufferSize;    // the request text must fit, with a NUL
    bool ceilingNamesLimit;   // text for a Content-Length above the ceiling
    int bodyReadSize;         // largest read of a body
    bool cutsWebpOnRedirect;  // a redirect target ending "_.webp" loses those 6 bytes
    bool refusesEmptyBody;    // a 200 without a single body byte is a failure (a picture)
};

inline constexpr ExchangeFlavour kMemoryExchange{.requestBufferSize = 8192,
                                                 .ceilingNamesLimit = false,
                                                 .bodyReadSize = 8192,
                                                 .cutsWebpOnRedirect = false,
                                                 .refusesEmptyBody = false};
inline constexpr ExchangeFlavour kFileExchange{.requestBufferSize = 4096,
                                               .ceilingNamesLimit = true,
                                               .bodyReadSize = 65536,
                                               .cutsWebpOnRedirect = true,
                                               .refusesEmptyBody = true};

enum class ExchangeEnd {
    Complete,  // the sink holds the whole body and was finished
    Failed,    // error says why; the sink was discarded
    Redirect,  // 301, 302, 303, 307 or 308 with a location (header.location); the sink
               // was discarded
};

struct ExchangeOutcome {
    ExchangeEnd end = ExchangeEnd::Failed;
    ExchangeError error;
    std::optional<std::string> head;  // set as soon as a head was read
    ResponseHeader header;
    // The request could not be sent, or the stream ended or failed before a byte of the
    // answer came, and not by a time-out: what a server's close of an idle kept-alive
    // connection looks like to the next exchange over it.
    bool lostUnanswered = false;
    // Complete on the wire, kept alive, the server keeps the connection and nothing of a further
    // response arrived with this one: the connection may carry the next exchange.
    bool reusable = false;
    // HTTP/2: the server did not process the request (REFUSED_STREAM, or a stream above a
    // GOAWAY's last-stream-id), so it may be asked again at once.
    bool unprocessed = false;
};

// Runs one exchange. `request` is the complete request text, `url` the address it
// asks for (relative redirect targets resolve against it), keepAlive as in the request.
ExchangeOutcome exchange_run(Stream& stream, std::string_view request, std::string_view url,
                             int keepAlive, const ExchangeFlavour& flavour, BodySink& sink,
                             const HttpSettings& settings);
