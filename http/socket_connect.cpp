#include "http/socket_connect.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "http/http_settings.h"
#include "http/trust_store.h"

namespace {

int wait_writable(int socket, int timeout_ms) {
    return socket_wait(socket, POLLOUT, timeout_ms);
}

constexpr SocketCalls kDefaultCalls{socket_open_tcp, socket_set_nonblocking, socket_connect_to,
                                    wait_writable};
std::atomic<const SocketCalls*> active_calls{&kDefaultCalls};

std::string format(const char* pattern, int value) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The system's IPv4 lookup; only the first address counts.
bool lookup_ipv4(const std::string& host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

bool resolve(const std::string& host, in_addr* address) {
    if (lookup_ipv4(host, address)) return true;
    std::string suffix = http_settings_service_suffix();
    if (suffix.empty() || host.find(suffix) == std::string::npos) return false;
    return ::inet_pton(AF_INET, http_settings_service_ipv4().c_str(), address) == 1;
}

constexpr char kConnectTimedOut[] = "使用非阻塞方式连接超时。";

// Why a connect failed, for the user: a server that is down or out of reach must not
// read as a time-out. The system's reason is given in English whatever the locale, so
// the text stays GBK.
std::string connect_failure_text(int error) {
    if (error == ETIMEDOUT) return kConnectTimedOut;
    const char* reason = socket_error_description(error);
    std::string because = reason != nullptr ? reason : format("错误码 %d", error);
    switch (error) {
        case ECONNREFUSED:
            return "连接被拒绝: " + because;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return "无法到达主机: " + because;
        case ENETUNREACH:
        case ENETDOWN:
            return "无法到达网络: " + because;
        default:
            return "连接失败: " + because;
    }
}

// Connects the non-blocking socket within the connect wait and switches it back to
// blocking mode.
bool finish_nonblocking_connect(const SocketCalls& calls, int socket, const sockaddr_in& address,
                                std::string* error) {
    // A connect that fails at once (an unreachable network) leaves no error to fetch later.
    if (calls.connect(socket, &address) != 0 && errno != EINPROGRESS && errno != EALREADY) {
        *error = connect_failure_text(errno);
        return false;
    }
    int waited = calls.wait_writable(socket, http_settings_connect_wait_ms());
    if (waited == 0) {
        *error = kConnectTimedOut;
        return false;
    }
    if (waited < 0) {
        *error = format("使用非阻塞方式连接发生错误，错误码:%d", waited);
        return false;
    }
    int socket_error = socket_pending_error(socket);
    if (socket_error != 0) {
        *error = connect_failure_text(socket_error);
        return false;
    }
    int reset = calls.set_nonblocking(socket, false);
    if (reset != 0) {
        *error = format("将socket重置为阻塞模式出错, 错误码:%d\n", reset);
        return false;
    }
    return true;
}

void set_socket_options(int socket) {
    socket_set_io_options(socket, http_settings_io_timeout_ms());
}

bool is_ipv4_literal(const char* host) {
    in_addr unused;
    return ::inet_pton(AF_INET, host, &unused) == 1;
}

// Peer verification against the system's store plus the extra CA file, and the host
// name (or, for an address literal, the IP address) the certificate must carry.
SSL_CTX* make_context() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return nullptr;
    trust_default_store(SSL_CTX_get_cert_store(ctx));
    std::string ca_file = http_settings_ca_file();
    if (!ca_file.empty() && SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1) {
        diagnostic("CA file " + ca_file + " cannot be loaded");
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_read_ahead(ctx, 1);
    return ctx;
}

bool name_the_peer(SSL* ssl, const char* host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (is_ipv4_literal(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
    // An empty name would switch the host check off.
    if (host[0] == '\0') return false;
    return SSL_set_tlsext_host_name(ssl, host) == 1 &&
           X509_VERIFY_PARAM_set1_host(param, host, 0) == 1;
}

}  // namespace

const SocketCalls& socket_calls_default() {
    return kDefaultCalls;
}

void socket_calls_replace(const SocketCalls* calls) {
    active_calls.store(calls != nullptr ? calls : &kDefaultCalls);
}

int socket_connect(const char* host, int port, std::string* error) {
    if (host == nullptr) {
        *error = "域名 = null";
        return kNoSocket;
    }
    ConnectTarget target = http_settings_connect_target(host, port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(target.port & 0xFFFF));
    if (!resolve(target.host, &address.sin_addr)) {
        *error = "无法解析域名: " + target.host;
        return kNoSocket;
    }
    const SocketCalls& calls = *active_calls.load();
    int socket = calls.open_socket();
    if (socket < 0) {
        *error = "INVALID_SOCKET";
        return kNoSocket;
    }
    bool connected;
    if (calls.set_nonblocking(socket, true) == 0) {
        connected = finish_nonblocking_connect(calls, socket, address, error);
    } else {
        connected = calls.connect(socket, &address) == 0;
        if (!connected) *error = "socket bio connect() failed";
    }
    if (!connected) {
        socket_close(socket);
        return kNoSocket;
    }
    set_socket_options(socket);
    return socket;
}

void socket_close(int socket) {
    if (socket >= 0) socket_close_now(socket);
}

SslSocket* ssl_socket_connect(const char* host, int port, std::string* error) {
    int socket = socket_connect(host, port, error);
    if (socket == kNoSocket) return nullptr;
    ERR_clear_error();
    SSL_CTX* ctx = make_context();
    BIO* bio = ctx != nullptr ? BIO_new_ssl_connect(ctx) : nullptr;
    SSL* ssl = nullptr;
    if (bio != nullptr) BIO_get_ssl(bio, &ssl);
    if (ssl != nullptr) {
        SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
        // TLS runs over the connected socket: the connect BIO of the chain stays unused.
        if (name_the_peer(ssl, host) && SSL_set_fd(ssl, socket) == 1 && BIO_do_connect(bio) > 0) {
            if (auto* made = new (std::nothrow) SslSocket{bio, ctx, socket}) return made;
        }
    }
    *error = "BIO_do_connect(ssl_bio) Error.";
    diagnostic("BIO_do_connect(ssl_bio) 错误:");
    ERR_print_errors_cb(
        [](const char* text, std::size_t length, void*) {
            // OpenSSL's lines end with a line end of their own.
            std::string_view line(text, length);
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            diagnostic(line);
            return 1;
        },
        nullptr);
    BIO_free_all(bio);
    SSL_CTX_free(ctx);
    socket_close(socket);
    return nullptr;
}

void ssl_socket_close(SslSocket* connection) {
    if (connection == nullptr) return;
    BIO_ssl_shutdown(connection->bio);
    BIO_free_all(connection->bio);
    socket_close(connection->socket);
    SSL_CTX_free(connection->ctx);
    delete connection;
}
