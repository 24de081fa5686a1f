/*
 * Sorts failures two ways: whether a later try may help, and which numeric kind the results carry.
 * Both are pure switches over the enums, so any thread may call them.
 */
#include "http/http_failure.h"

bool is_transient(HttpFailure failure, int status_code) {
    switch (failure) {
        case HttpFailure::NameLookup:
        case HttpFailure::ConnectRefused:
        case HttpFailure::ConnectUnreachable:
        case HttpFailure::ConnectTimedOut:
        case HttpFailure::ConnectFailed:
        case HttpFailure::Send:
        case HttpFailure::ReceiveTimeout:
        case HttpFailure::TooSlow:
        case HttpFailure::CutConnection:
            return true;
        case HttpFailure::Status:
            // Only a Status failure reads the code: 503 or 429 is transient, 404 is not. For every
            // other failure status_code is ignored.
            return (status_code >= 500 && status_code <= 599) || status_code == 408 ||
                   status_code == 429;
        // BadAddress, TlsHandshake, Certificate, the limits, malformed answers, Cancelled and None
        // all land here.
        default:
            return false;
    }
}

HttpErrorKind error_kind(HttpFailure failure, SinkFailure sink) {
    // A sink failure wins over the network's: a download whose file write failed reports
    // CannotWriteFile whatever failure also holds. OutOfMemory has no kind of its own and reads as
    // BadResponse.
    switch (sink) {
        case SinkFailure::CannotCreate:
            return HttpErrorKind::CannotCreateFile;
        case SinkFailure::CannotWrite:
            return HttpErrorKind::CannotWriteFile;
        case SinkFailure::OutOfMemory:
            return HttpErrorKind::BadResponse;
        case SinkFailure::None:
            break;
    }
    switch (failure) {
        case HttpFailure::None:
            return HttpErrorKind::None;
        case HttpFailure::BadAddress:
        case HttpFailure::NameLookup:
        case HttpFailure::ConnectRefused:
        case HttpFailure::ConnectUnreachable:
        case HttpFailure::ConnectTimedOut:
        case HttpFailure::ConnectFailed:
        case HttpFailure::TlsHandshake:
        case HttpFailure::Certificate:
        case HttpFailure::Send:
            return HttpErrorKind::CannotSend;
        // Failures after the request went out (time-outs, cut connections, statuses, limits,
        // malformed or empty bodies, redirects, Cancelled) all report BadResponse.
        default:
            return HttpErrorKind::BadResponse;
    }
}
