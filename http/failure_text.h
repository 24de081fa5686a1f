#pragma once
// The failures an exchange reports whatever carried the response, each made here from
// what happened and its figures, so that a failure reads the same over any connection.
// The texts are for people (GBK); no decision reads them. Pure; any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_failure.h"

// The most bytes of a server's text that a failure text shows (before escaping).
inline constexpr std::size_t kShownServerBytes = 512;

// A server's bytes as a failure text shows them: at most `limit`, control bytes escaped.
std::string shown_server_bytes(std::string_view bytes, std::size_t limit = kShownServerBytes);

// A status other than 200 and a followed redirect; `received` is what came of the
// response (its head first), of which the first kShownServerBytes are shown.
ExchangeError status_failure(int status, std::string_view received);
// A head value longer than the client takes.
ExchangeError value_too_long_failure(const char* name, std::size_t length, std::size_t max);
// A content or transfer coding the client does not decode.
ExchangeError refused_coding_failure(std::string_view codings);
// Content-Length values that are no usable length.
ExchangeError bad_length_failure(std::string_view values);
// A length above the ceiling, as announced; names_limit: the text names the ceiling.
ExchangeError announced_too_large_failure(uint32_t length, int64_t ceiling, bool names_limit);
// A picture answered without a byte of body.
ExchangeError empty_body_failure();
// The transfer deadline passed, or the average speed stayed below the minimum.
ExchangeError deadline_failure(int timeout_ms, long long received);
ExchangeError too_slow_failure(long long elapsed_ms, long long received, int min_speed);
// One redirect more than the client follows.
ExchangeError redirect_limit_failure();
