// The Windows side of socket_waiter.h: WSAPoll() takes sockets only, so a wake is a byte
// sent over a connected loopback socket pair.
#include "base/socket_waiter.h"
#include "base/sockets.h"

namespace {

SOCKET handle(int socket) {
    return static_cast<SOCKET>(socket);
}

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Connects a pair of sockets over 127.0.0.1 through a listener that lives only as long
// as this call; false (nothing left open) when the system refuses. The end accepted must
// be the one connected: any other local program could have connected to the listener.
bool loopback_pair(int* in, int* out) {
    if (sockets_start() != nullptr) return false;
    const int listener = socket_open_tcp();
    if (listener < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
    const int connecting = socket_open_tcp();
    int accepted = -1;
    if (connecting >= 0 && ::bind(handle(listener), raw, length) == 0 &&
        ::listen(handle(listener), 1) == 0 && ::getsockname(handle(listener), raw, &length) == 0 &&
        socket_connect_to(connecting, &address) == 0) {
        SOCKET taken = ::accept(handle(listener), nullptr, nullptr);
        if (taken != INVALID_SOCKET) accepted = static_cast<int>(taken);
    }
    sockaddr_in mine{}, peer{};
    int mine_length = sizeof mine, peer_length = sizeof peer;
    const bool paired =
        accepted >= 0 &&
        ::getsockname(handle(connecting), reinterpret_cast<sockaddr*>(&mine), &mine_length) == 0 &&
        ::getpeername(handle(accepted), reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0 &&
        same_address(mine, peer) && socket_set_nonblocking(accepted, true) == 0 &&
        socket_set_nonblocking(connecting, true) == 0;
    socket_close_now(listener);
    if (!paired) {
        if (accepted >= 0) socket_close_now(accepted);
        if (connecting >= 0) socket_close_now(connecting);
        return false;
    }
    *in = accepted;
    *out = connecting;
    return true;
}

}  // namespace

SocketWaiter::SocketWaiter() {
    if (!loopback_pair(&wake_in_, &wake_out_)) wake_in_ = wake_out_ = -1;
}

SocketWaiter::~SocketWaiter() {
    if (wake_in_ >= 0) socket_close_now(wake_in_);
    if (wake_out_ >= 0) socket_close_now(wake_out_);
}

void SocketWaiter::wake() const {
    // A full buffer means wakes are pending already.
    const char one = 1;
    ::send(handle(wake_out_), &one, 1, 0);
}

void SocketWaiter::wait(int socket, bool want_write, int timeout_ms) {
    WSAPOLLFD entries[2] = {
        {handle(socket), static_cast<SHORT>(POLLRDNORM | (want_write ? POLLWRNORM : 0)), 0},
        {handle(wake_in_), POLLRDNORM, 0}};
    if (WSAPoll(entries, 2, timeout_ms) <= 0 || (entries[1].revents & POLLRDNORM) == 0) return;
    char drained[64];
    while (::recv(handle(wake_in_), drained, sizeof drained, 0) > 0) {
    }
}
