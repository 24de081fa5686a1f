/*
 * Builds the request in a fixed order (request line, Accept, Accept-Language, User-Agent, Host,
 * Connection) and checks two sizes: the Host line against kHostLineBuffer and the whole text
 * against the caller's buffer_size.
 */
#include "http/request_text.h"

#include <cstdio>

int build_get_request(const UrlParts& parts, int keepAlive, const std::string& user_agent,
                      int buffer_size, std::string* request, std::string* error) {
    std::string host_line = "\r\nHost: " + parts.host;
    // The port is named unless it is the scheme's own.
    if (parts.port != (parts.tls ? 443 : 80))
        host_line.append(":").append(std::to_string(parts.port));
    char text[128];
    // "\r\nHost: " is 8 bytes, so a 55-byte host fits (63 plus NUL) while a 56-byte one is
    // refused.
    if (host_line.size() + 1 > static_cast<std::size_t>(kHostLineBuffer)) {
        std::snprintf(text, sizeof text, "请求头 Host 行过长: %d 字节, 上限 %d 字节",
                      static_cast<int>(host_line.size()), kHostLineBuffer - 1);
        *error = text;
        return 0;
    }
    std::string built;
    // The extra 128 covers the fixed texts, which stay under 100 bytes, so the appends below do
    // not reallocate.
    built.reserve(parts.path.size() + user_agent.size() + host_line.size() + 128);
    built += "GET ";
    built += parts.path;
    built += keepAlive ? " HTTP/1.1" : " HTTP/1.0";
    built += "\r\nAccept: */*";
    built += "\r\nAccept-Language: zh-cn";
    built += "\r\nUser-Agent: ";
    built += user_agent;
    built += host_line;
    built += keepAlive ? "\r\nConnection: keep-alive" : "\r\nConnection: close";
    built += "\r\n\r\n";
    // The +1 keeps room for a NUL in a buffer of buffer_size; on either failure *request is left
    // as it was.
    if (built.size() + 1 > static_cast<std::size_t>(buffer_size)) {
        std::snprintf(text, sizeof text, "请求过长: %d 字节, 上限 %d 字节",
                      static_cast<int>(built.size()), buffer_size - 1);
        *error = text;
        return 0;
    }
    *request = std::move(built);
    return 1;
}
