// The POSIX side of sockets.h.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/sockets.h"

namespace {

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

const char* sockets_start() {
    // A peer that closes while TLS writes to it must fail that write, not end the
    // process: plain sends say so per call, OpenSSL's socket writes cannot.
    std::signal(SIGPIPE, SIG_IGN);
    return nullptr;
}

int socket_open_tcp() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int socket_set_nonblocking(int socket, bool nonblocking) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0) return flags;
    flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, flags);
}

int socket_connect_to(int socket, const sockaddr_in* address) {
    int result;
    do {
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(address), sizeof *address);
    } while (result < 0 && errno == EINTR);
    return result;
}

int socket_wait(int socket, short events, int timeout_ms) {
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        pollfd entry{socket, events, 0};
        int result = ::poll(&entry, 1, timeout_ms);
        if (result >= 0 || errno != EINTR) return result;
        long long left = deadline - monotonic_ms();
        timeout_ms = left > 0 ? static_cast<int>(left) : 0;
    }
}

int socket_pending_error(int socket) {
    int socket_error = 0;
    socklen_t length = sizeof socket_error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &socket_error, &length) != 0) return errno;
    return socket_error;
}

void socket_clear_last_error() {
    errno = 0;
}

int socket_last_error() {
    return errno;
}

int socket_receive(int socket, char* buffer, int capacity) {
    ssize_t got;
    do got = ::recv(socket, buffer, static_cast<size_t>(capacity), 0);
    while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

int socket_send(int socket, const char* data, int length) {
    ssize_t sent;
    // MSG_NOSIGNAL: a peer that has gone away is a failed send, not SIGPIPE.
    do sent = ::send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

void socket_set_io_options(int socket, int timeout_ms) {
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Every message is one write already; waiting to merge small ones (the last records
    // of a TLS handshake) would only stall on the peer's delayed acknowledgement.
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void socket_shut_down(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void socket_close_now(int socket) {
    ::close(socket);
}

const char* socket_error_description(int error) {
    return ::strerrordesc_np(error);
}
