#pragma once
// The text of a GET request, built the one way every exchange sends it. Pure; any thread.
#include <string>

#include "http/url.h"

// The Host line ("\r\nHost: h", or "\r\nHost: h:port" for a port other than the
// scheme's default) must fit this buffer with its NUL.
inline constexpr int kHostLineBuffer = 64;

// Builds the request for `parts` (its path is the target as sent) into *request. keepAlive:
// HTTP/1.1 with "Connection: keep-alive", else HTTP/1.0 with "Connection: close". Fails (0, reason
// in *error) when the Host line or the whole request (with a NUL) would not fit its buffer: such a
// request is refused rather than cut.
int build_get_request(const UrlParts& parts, int keepAlive, const std::string& user_agent,
                      int buffer_size, std::string* request, std::string* error);
