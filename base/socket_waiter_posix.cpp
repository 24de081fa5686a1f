// The POSIX side of socket_waiter.h: an eventfd counts the wakes.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "base/socket_waiter.h"

SocketWaiter::SocketWaiter() {
    wake_in_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    wake_out_ = wake_in_;
}

SocketWaiter::~SocketWaiter() {
    if (wake_in_ >= 0) ::close(wake_in_);
}

void SocketWaiter::wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_out_, &one, sizeof one);
}

void SocketWaiter::wait(int socket, bool want_write, int timeout_ms) {
    pollfd entries[2] = {{socket, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0},
                         {wake_in_, POLLIN, 0}};
    // A signal cutting the wait short reads as an early wake: callers loop anyway.
    if (::poll(entries, 2, timeout_ms) > 0 && (entries[1].revents & POLLIN) != 0) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_in_, &count, sizeof count);
    }
}
