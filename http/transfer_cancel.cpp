#include "http/transfer_cancel.h"

#include "base/sockets.h"
#include "http/http_client.h"

namespace {

thread_local TransferSockets::Flags thread_flags;

}  // namespace

int TransferSockets::Flags::level() const {
    int a = own != nullptr ? own->load() : kTransferGoOn;
    int b = shared != nullptr ? shared->load() : kTransferGoOn;
    return a > b ? a : b;
}

void http_set_thread_cancel(const std::atomic<int>* own, const std::atomic<int>* shared) {
    thread_flags = TransferSockets::Flags{own, shared};
}

void http_cancel_wake() {
    http_default_client().cancel_wake();
}

bool transfer_cancel_refuses() {
    return thread_flags.level() >= kTransferNoNewRequest;
}

bool transfer_cancel_aborts() {
    return thread_flags.level() >= kTransferAbortNow;
}

void TransferSockets::wake() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& [socket, flags] : sockets_) {
        // The socket stays open (its owner closes it); only its traffic ends.
        if (flags.level() >= kTransferAbortNow) socket_shut_down(socket);
    }
}

void TransferSockets::in_use(int socket, bool in_use) {
    if (!thread_flags.named() || socket < 0) return;
    std::lock_guard<std::mutex> lock(lock_);
    if (in_use) {
        sockets_[socket] = thread_flags;
        // A wake that came before the socket was known must still reach it.
        if (thread_flags.level() >= kTransferAbortNow) socket_shut_down(socket);
    } else {
        sockets_.erase(socket);
    }
}
