#pragma once
// What ended a transfer, told apart by kind so that no decision reads a text. The
// network's and the server's failures are HttpFailure; the sink's own (a file that cannot
// be made or written, memory that cannot be had) are SinkFailure. The older numeric
// errorKind of the results is derived from both in one place.
#include <string>
#include <utility>

#include "http/http_error_kind.h"

enum class HttpFailure {
    None,
    BadAddress,          // the address, or the request made from it, cannot go out
    NameLookup,          // the host name has no address
    ConnectRefused,      // nobody listens at the address
    ConnectUnreachable,  // no route to the host or its network
    ConnectTimedOut,     // no answer to the connect within the connect wait
    ConnectFailed,       // any other failure to open a connection
    TlsHandshake,        // the TLS handshake failed
    Certificate,         // the server's certificate did not check out
    Send,                // the request could not be sent
    ReceiveTimeout,      // the server sent nothing within the receive time-out
    TooSlow,             // the transfer deadline passed, or the average speed was too low
    CutConnection,       // the connection ended or failed before the response was complete
    Status,              // a status other than 200 that is no followed redirect
    TooLarge,            // a body over the ceiling, announced or received
    MalformedHead,       // a head too long, or a value in it unusable
    RefusedCoding,       // a content or transfer coding the client does not decode
    MalformedBody,       // body bytes that break their framing
    EmptyBody,           // a picture answered with no byte of body
    RedirectLimit,       // too many redirects in a row
    Cancelled,           // the run ended the transfer
};

enum class SinkFailure {
    None,
    CannotCreate,  // the target or its temporary file cannot be created, or renamed into place
    CannotWrite,   // a write to the file failed
    OutOfMemory,   // the body's memory cannot be had
};

// Whether a later try may succeed: connect failures and time-outs, a connection cut
// before the response was complete, status 5xx, 408 or 429. Never a refused
// certificate or handshake, 404 or another 4xx, a limit, a malformed answer, a
// cancelled transfer or a failure of the sink.
bool is_transient(HttpFailure failure, int status_code);

// The numeric kind the results have always carried for a failure.
HttpErrorKind error_kind(HttpFailure failure, SinkFailure sink);

// A failure as the exchange reports it: the network's or the server's, or the sink's own.
struct ExchangeError {
    HttpFailure failure = HttpFailure::None;
    SinkFailure sink = SinkFailure::None;
    std::string text;

    static ExchangeError of(HttpFailure failure, std::string text) {
        return ExchangeError{failure, SinkFailure::None, std::move(text)};
    }
    static ExchangeError of(SinkFailure sink, std::string text) {
        return ExchangeError{HttpFailure::None, sink, std::move(text)};
    }
};
