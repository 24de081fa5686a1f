#include "http/socket_connect.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "base/text_format.h"
#include "http/tls_context.h"
#include "http/transfer_cancel.h"

namespace {

int wait_writable(int socket, int timeout_ms) {
    return socket_wait(socket, POLLOUT, timeout_ms);
}

constexpr SocketCalls kDefaultCalls{socket_open_tcp, socket_set_nonblocking, socket_connect_to,
                                    wait_writable};
std::atomic<const SocketCalls*> active_calls{&kDefaultCalls};

// Why a handshake failed, in words a user can act on, with the TLS library's own words
// after them: the certificate's fault when the check refused it, else the protocol's.
// Read before the library's error queue is printed and emptied.
std::string tls_failure_reason(SSL* ssl) {
    const long verify = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verify != X509_V_OK) {
        const char* why = "服务器的证书未通过验证";
        switch (verify) {
            case X509_V_ERR_CERT_HAS_EXPIRED:
                why = "服务器的证书已过期（也请检查电脑的日期和时间）";
                break;
            case X509_V_ERR_CERT_NOT_YET_VALID:
                why = "服务器的证书尚未生效（请检查电脑的日期和时间）";
                break;
            case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
                why = "服务器的证书是自签名的，不受信任";
                break;
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
                why = "找不到签发服务器证书的受信任根证书（系统的根证书可能不全）";
                break;
            case X509_V_ERR_HOSTNAME_MISMATCH:
            case X509_V_ERR_IP_ADDRESS_MISMATCH:
                why = "服务器的证书不属于这个网址";
                break;
            case X509_V_ERR_CERT_REVOKED:
                why = "服务器的证书已被吊销";
                break;
            default:
                break;
        }
        return format_text("证书错误：%s（%s）", why, X509_verify_cert_error_string(verify));
    }
    const unsigned long error = ERR_peek_last_error();
    const char* why = "无法与服务器建立加密连接";
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
            case SSL_R_WRONG_VERSION_NUMBER:
            case SSL_R_PACKET_LENGTH_TOO_LONG:
                why = "服务器没有用加密连接（TLS）应答，这个地址可能不是 https 地址";
                break;
            case SSL_R_UNSUPPORTED_PROTOCOL:
            case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
            case SSL_R_NO_PROTOCOLS_AVAILABLE:
                why = "服务器与本软件没有共同支持的 TLS 版本";
                break;
            case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
            case SSL_R_NO_SHARED_CIPHER:
                why = "服务器与本软件没有共同支持的加密方式";
                break;
            default:
                break;
        }
    }
    const char* library = error != 0 ? ERR_reason_error_string(error) : nullptr;
    if (library == nullptr) return format_text("协议错误：%s（连接在握手时中断）", why);
    return format_text("协议错误：%s（%s）", why, library);
}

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

bool resolve(const HttpSettings& settings, const std::string& host, in_addr* address) {
    if (lookup_ipv4(host, address)) return true;
    const std::string& suffix = settings.service_suffix;
    if (suffix.empty() || host.find(suffix) == std::string::npos) return false;
    return ::inet_pton(AF_INET, settings.service_ipv4.c_str(), address) == 1;
}

constexpr char kConnectTimedOut[] = "使用非阻塞方式连接超时。";
constexpr char kConnectStopped[] = "连接已取消";

// How often a connect or a handshake looks at the run's stop, so that a stop ends them at
// once rather than after their whole wait.
constexpr int kStopCheckMs = 100;
// What wait_unless_stopped returns when the calling thread's transfers are to end at once.
constexpr int kStopped = -2;

// Waits as `wait` (a poll's result for up to the milliseconds it is given) does, for up to
// timeout_ms in pieces of kStopCheckMs, until it returns other than 0 or the run stops.
template <class Wait>
int wait_unless_stopped(int timeout_ms, const Wait& wait) {
    for (int left = std::max(timeout_ms, 0);;) {
        if (transfer_cancel_aborts()) return kStopped;
        const int piece = std::min(left, kStopCheckMs);
        const int waited = wait(piece);
        left -= piece;
        if (waited != 0 || left <= 0) return waited;
    }
}

// Why a connect failed, for the user: a server that is down or out of reach must not
// read as a time-out. The system's reason is given in English whatever the locale, so
// the text stays GBK.
ExchangeError connect_failure(int error) {
    if (error == ETIMEDOUT)
        return ExchangeError::of(HttpFailure::ConnectTimedOut, kConnectTimedOut);
    const char* reason = socket_error_description(error);
    std::string because = reason != nullptr ? reason : format("错误码 %d", error);
    switch (error) {
        case ECONNREFUSED:
            return ExchangeError::of(HttpFailure::ConnectRefused, "连接被拒绝: " + because);
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return ExchangeError::of(HttpFailure::ConnectUnreachable, "无法到达主机: " + because);
        case ENETUNREACH:
        case ENETDOWN:
            return ExchangeError::of(HttpFailure::ConnectUnreachable, "无法到达网络: " + because);
        default:
            return ExchangeError::of(HttpFailure::ConnectFailed, "连接失败: " + because);
    }
}

// Connects the non-blocking socket within the connect wait and switches it back to
// blocking mode.
bool finish_nonblocking_connect(const SocketCalls& calls, int socket, const sockaddr_in& address,
                                int connect_wait_ms, ExchangeError* error) {
    // A connect that fails at once (an unreachable network) leaves no error to fetch later.
    if (calls.connect(socket, &address) != 0 && errno != EINPROGRESS && errno != EALREADY) {
        *error = connect_failure(errno);
        return false;
    }
    const int waited = wait_unless_stopped(connect_wait_ms,
                                           [&](int ms) { return calls.wait_writable(socket, ms); });
    if (waited == kStopped) {
        *error = ExchangeError::of(HttpFailure::Cancelled, kConnectStopped);
        return false;
    }
    if (waited == 0) {
        *error = ExchangeError::of(HttpFailure::ConnectTimedOut, kConnectTimedOut);
        return false;
    }
    if (waited < 0) {
        *error = ExchangeError::of(HttpFailure::ConnectFailed,
                                   format("使用非阻塞方式连接发生错误，错误码:%d", waited));
        return false;
    }
    int socket_error = socket_pending_error(socket);
    if (socket_error != 0) {
        *error = connect_failure(socket_error);
        return false;
    }
    int reset = calls.set_nonblocking(socket, false);
    if (reset != 0) {
        *error = ExchangeError::of(HttpFailure::ConnectFailed,
                                   format("将socket重置为阻塞模式出错, 错误码:%d\n", reset));
        return false;
    }
    return true;
}

void set_socket_options(int socket, int ms) {
    socket_set_io_options(socket, ms);
}

bool is_ipv4_literal(const char* host) {
    in_addr unused;
    return ::inet_pton(AF_INET, host, &unused) == 1;
}

bool name_the_peer(SSL* ssl, const char* host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (is_ipv4_literal(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
    // An empty name would switch the host check off.
    if (host[0] == '\0') return false;
    return SSL_set_tlsext_host_name(ssl, host) == 1 &&
           X509_VERIFY_PARAM_set1_host(param, host, 0) == 1;
}

// The TLS handshake over the connected socket, non-blocking so that each of its waits
// lasts at most the I/O time-out and ends at the run's stop; the socket is blocking again
// after it. False when it failed (*stopped: the run stopped it).
bool handshake(BIO* bio, SSL* ssl, int socket, int io_timeout_ms, bool* stopped) {
    if (socket_set_nonblocking(socket, true) != 0) return BIO_do_connect(bio) > 0;
    bool done = false;
    for (;;) {
        const int result = BIO_do_connect(bio);
        if (result > 0) {
            done = true;
            break;
        }
        const int reason = SSL_get_error(ssl, result);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) break;
        const short events = reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        const int waited = wait_unless_stopped(
            io_timeout_ms, [&](int ms) { return socket_wait(socket, events, ms); });
        *stopped = waited == kStopped;
        if (waited <= 0) break;
    }
    return socket_set_nonblocking(socket, false) == 0 && done;
}

// ALPN's wire form: each protocol name after its length byte, most wanted first.
constexpr unsigned char kAlpnH2AndHttp11[] = {2,   'h', '2', 8,   'h', 't',
                                              't', 'p', '/', '1', '.', '1'};

void offer_alpn_h2(SSL* ssl) {
    SSL_set_alpn_protos(ssl, kAlpnH2AndHttp11, sizeof kAlpnH2AndHttp11);
}

}  // namespace

const SocketCalls& socket_calls_default() {
    return kDefaultCalls;
}

void socket_calls_replace(const SocketCalls* calls) {
    active_calls.store(calls != nullptr ? calls : &kDefaultCalls);
}

int socket_connect(const HttpSettings& settings, const char* host, int port, ExchangeError* error) {
    if (host == nullptr) {
        *error = ExchangeError::of(HttpFailure::ConnectFailed, "域名 = null");
        return kNoSocket;
    }
    ConnectTarget target = settings.connect_target(host, port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(target.port & 0xFFFF));
    if (!resolve(settings, target.host, &address.sin_addr)) {
        *error = ExchangeError::of(HttpFailure::NameLookup, "无法解析域名: " + target.host);
        return kNoSocket;
    }
    const SocketCalls& calls = *active_calls.load();
    int socket = calls.open_socket();
    if (socket < 0) {
        *error = ExchangeError::of(HttpFailure::ConnectFailed, "INVALID_SOCKET");
        return kNoSocket;
    }
    bool connected;
    if (calls.set_nonblocking(socket, true) == 0) {
        connected =
            finish_nonblocking_connect(calls, socket, address, settings.connect_wait_ms, error);
    } else {
        connected = calls.connect(socket, &address) == 0;
        if (!connected) {
            *error = ExchangeError::of(HttpFailure::ConnectFailed, "socket bio connect() failed");
        }
    }
    if (!connected) {
        socket_close(socket);
        return kNoSocket;
    }
    set_socket_options(socket, settings.io_timeout_ms);
    return socket;
}

void socket_close(int socket) {
    if (socket >= 0) socket_close_now(socket);
}

SslSocket* ssl_socket_connect(const HttpSettings& settings,
                              const std::shared_ptr<TlsContext>& context, const char* host,
                              int port, ExchangeError* error, bool offer_h2) {
    int socket = socket_connect(settings, host, port, error);
    if (socket == kNoSocket) return nullptr;
    ERR_clear_error();
    SSL_CTX* ctx = context != nullptr ? context->ctx() : nullptr;
    BIO* bio = ctx != nullptr ? BIO_new_ssl_connect(ctx) : nullptr;
    SSL* ssl = nullptr;
    bool stopped = false;
    if (bio != nullptr) BIO_get_ssl(bio, &ssl);
    if (ssl != nullptr) {
        SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
        if (offer_h2) offer_alpn_h2(ssl);
        context->resume(ssl, format_text("%s:%d", host, port));
        // TLS runs over the connected socket: the connect BIO of the chain stays unused.
        if (name_the_peer(ssl, host) && SSL_set_fd(ssl, socket) == 1 &&
            handshake(bio, ssl, socket, settings.io_timeout_ms, &stopped)) {
            if (auto* made = new (std::nothrow) SslSocket{bio, context, socket}) return made;
        }
    }
    if (stopped) {
        *error = ExchangeError::of(HttpFailure::Cancelled, kConnectStopped);
        BIO_free_all(bio);
        socket_close(socket);
        return nullptr;
    }
    // The same first words for both; the reason follows, and the diagnostics below give
    // everything OpenSSL found.
    const bool refused_certificate = ssl != nullptr && SSL_get_verify_result(ssl) != X509_V_OK;
    *error = ExchangeError::of(
        refused_certificate ? HttpFailure::Certificate : HttpFailure::TlsHandshake,
        "BIO_do_connect(ssl_bio) Error. " + tls_failure_reason(ssl));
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
    socket_close(socket);
    return nullptr;
}

bool ssl_socket_speaks_h2(const SslSocket* connection) {
    SSL* ssl = nullptr;
    BIO_get_ssl(connection->bio, &ssl);
    if (ssl == nullptr) return false;
    const unsigned char* chosen = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl, &chosen, &length);
    return length == 2 && chosen[0] == 'h' && chosen[1] == '2';
}

void ssl_socket_close(SslSocket* connection) {
    if (connection == nullptr) return;
    BIO_ssl_shutdown(connection->bio);
    BIO_free_all(connection->bio);
    socket_close(connection->socket);
    delete connection;
}
