#include "http/transfer_cancel.h"

#include <sys/socket.h>

#include <map>
#include <mutex>

namespace {

struct Flags {
    const std::atomic<int>* own = nullptr;
    const std::atomic<int>* shared = nullptr;

    bool named() const { return own != nullptr || shared != nullptr; }
    int level() const {
        int a = own != nullptr ? own->load() : kTransferGoOn;
        int b = shared != nullptr ? shared->load() : kTransferGoOn;
        return a > b ? a : b;
    }
};

thread_local Flags thread_flags;

std::mutex sockets_mutex;
// Sockets in use by an exchange on a thread that named flags, with those flags.
std::map<int, Flags>& sockets_in_use() {
    static std::map<int, Flags> sockets;
    return sockets;
}

}  // namespace

void http_set_thread_cancel(const std::atomic<int>* own, const std::atomic<int>* shared) {
    thread_flags = Flags{own, shared};
}

void http_cancel_wake() {
    std::lock_guard<std::mutex> lock(sockets_mutex);
    for (const auto& [socket, flags] : sockets_in_use()) {
        // The socket stays open (its owner closes it); only its traffic ends.
        if (flags.level() >= kTransferAbortNow) ::shutdown(socket, SHUT_RDWR);
    }
}

bool transfer_cancel_refuses() {
    return thread_flags.level() >= kTransferNoNewRequest;
}

bool transfer_cancel_aborting() {
    return thread_flags.level() >= kTransferAbortNow;
}

void transfer_socket_in_use(int socket, bool in_use) {
    if (!thread_flags.named() || socket < 0) return;
    std::lock_guard<std::mutex> lock(sockets_mutex);
    if (in_use) {
        sockets_in_use()[socket] = thread_flags;
        // A wake that came before the socket was known must still reach it.
        if (thread_flags.level() >= kTransferAbortNow) ::shutdown(socket, SHUT_RDWR);
    } else {
        sockets_in_use().erase(socket);
    }
}
