// The Windows side of sockets.h: Windows Sockets 2.2. Its errors (WSAE...) are turned
// into the POSIX errno values the code above reads.
#include <cerrno>
#include <cstring>

#include "base/sockets.h"
#include "base/windows_errors.h"

int errno_of_socket_error(int wsa_error) {
    switch (wsa_error) {
        case WSAEWOULDBLOCK:
        case WSAETIMEDOUT:
            return EAGAIN;
        case WSAEINPROGRESS:
            return EINPROGRESS;
        case WSAEALREADY:
            return EALREADY;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAECONNRESET:
            return ECONNRESET;
        case WSAECONNABORTED:
            return ECONNABORTED;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAEHOSTDOWN:
            return EHOSTDOWN;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAENETDOWN:
            return ENETDOWN;
        case WSAENOTCONN:
        case WSAESHUTDOWN:
            return ENOTCONN;
        case WSAEINTR:
            return EINTR;
        case WSAEMFILE:
            return EMFILE;
        case WSAENOBUFS:
            return ENOBUFS;
        default:
            return EIO;
    }
}

namespace {

// The call failed: errno from the thread's Windows Sockets error.
int failed() {
    errno = errno_of_socket_error(WSAGetLastError());
    return -1;
}

SOCKET handle(int socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

const char* sockets_start() {
    static const char* outcome = []() -> const char* {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return "WSAStartup() failed!";
        if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
            WSACleanup();
            return "Invalid WinSock version!";
        }
        return nullptr;
    }();
    return outcome;
}

int socket_open_tcp() {
    // WSA_FLAG_NO_HANDLE_INHERIT: like SOCK_CLOEXEC, no child process holds it open.
    SOCKET made = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) return failed();
    return static_cast<int>(made);
}

int socket_set_nonblocking(int socket, bool nonblocking) {
    u_long mode = nonblocking ? 1 : 0;
    return ioctlsocket(handle(socket), FIONBIO, &mode) == 0 ? 0 : failed();
}

int socket_connect_to(int socket, const sockaddr_in* address) {
    if (::connect(handle(socket), reinterpret_cast<const sockaddr*>(address), sizeof *address) ==
        0) {
        return 0;
    }
    // A non-blocking connect under way reads as on POSIX.
    int error = WSAGetLastError();
    errno = error == WSAEWOULDBLOCK ? EINPROGRESS : errno_of_socket_error(error);
    return -1;
}

// select(), not WSAPoll(): before Windows 10 version 2004 WSAPoll never reports a
// non-blocking connect that failed, so a refused connection waited out the whole time;
// select() puts such a socket in its exception set on every version.
int socket_wait(int socket, short events, int timeout_ms) {
    fd_set readable;
    fd_set writable;
    fd_set failed_connect;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed_connect);
    if (events & POLLIN) FD_SET(handle(socket), &readable);
    if (events & POLLOUT) {
        FD_SET(handle(socket), &writable);
        FD_SET(handle(socket), &failed_connect);
    }
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int result =
        ::select(0, &readable, &writable, &failed_connect, timeout_ms < 0 ? nullptr : &limit);
    if (result == SOCKET_ERROR) return failed();
    return result > 0 ? 1 : 0;
}

int socket_pending_error(int socket) {
    int socket_error = 0;
    int length = sizeof socket_error;
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socket_error),
                     &length) != 0) {
        return errno_of_socket_error(WSAGetLastError());
    }
    if (socket_error == WSAETIMEDOUT) return ETIMEDOUT;  // the connect's, not a read's
    return socket_error == 0 ? 0 : errno_of_socket_error(socket_error);
}

void socket_clear_last_error() {
    WSASetLastError(0);
}

int socket_last_error() {
    const int error = WSAGetLastError();
    return error == 0 ? 0 : errno_of_socket_error(error);
}

int socket_receive(int socket, char* buffer, int capacity) {
    int got = ::recv(handle(socket), buffer, capacity, 0);
    return got == SOCKET_ERROR ? failed() : got;
}

int socket_send(int socket, const char* data, int length) {
    int sent = ::send(handle(socket), data, length, 0);
    return sent == SOCKET_ERROR ? failed() : sent;
}

void socket_set_io_options(int socket, int timeout_ms) {
    DWORD timeout = static_cast<DWORD>(timeout_ms);
    const char* value = reinterpret_cast<const char*>(&timeout);
    ::setsockopt(handle(socket), SOL_SOCKET, SO_SNDTIMEO, value, sizeof timeout);
    ::setsockopt(handle(socket), SOL_SOCKET, SO_RCVTIMEO, value, sizeof timeout);
    // Every message is one write already; waiting to merge small ones (the last records
    // of a TLS handshake) would only stall on the peer's delayed acknowledgement.
    BOOL on = TRUE;
    ::setsockopt(handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

void socket_shut_down(int socket) {
    ::shutdown(handle(socket), SD_BOTH);
}

void socket_close_now(int socket) {
    ::closesocket(handle(socket));
}

const char* socket_error_description(int error) {
    // The C runtime knows only the classic errno values; these are the ones a connect
    // reports, in the words glibc uses.
    switch (error) {
        case ECONNREFUSED:
            return "Connection refused";
        case EHOSTUNREACH:
            return "No route to host";
        case EHOSTDOWN:
            return "Host is down";
        case ENETUNREACH:
            return "Network is unreachable";
        case ENETDOWN:
            return "Network is down";
        case ECONNRESET:
            return "Connection reset by peer";
        case ETIMEDOUT:
            return "Connection timed out";
        default:
            return std::strerror(error);
    }
}
