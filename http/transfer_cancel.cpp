/*
 * Keeps each thread's transfer stop state in thread-local variables (two stop flags, an order and
 * a pause), so the checks need no argument. TransferPause holds a thread in 100 ms waits until it
 * is released or the thread aborts. TransferSockets records each socket with the flags of the
 * thread that registered it, so wake, called from any thread, shuts down only the sockets whose
 * own thread must abort.
 */
#include "http/transfer_cancel.h"

#include <climits>

#include "base/sockets.h"

namespace {

// How often a held pause looks at its thread's stop flags, which are atomics no one
// wakes it for.
constexpr auto kPauseLookAgain = std::chrono::milliseconds(100);

thread_local TransferSockets::Flags thread_flags;
// LLONG_MAX means no order is set; http_clear_thread_order restores it.
thread_local long long thread_order = LLONG_MAX;
thread_local const TransferPause* thread_pause = nullptr;

}  // namespace

int TransferSockets::Flags::level() const {
    int a = own != nullptr ? own->load() : kTransferGoOn;
    int b = shared != nullptr ? shared->load() : kTransferGoOn;
    // The higher of the two wins; a missing flag counts as kTransferGoOn.
    return a > b ? a : b;
}

void http_set_thread_cancel(const std::atomic<int>* own, const std::atomic<int>* shared) {
    thread_flags = TransferSockets::Flags{own, shared};
}

void http_set_thread_order(long long order) {
    thread_order = order;
}

void http_clear_thread_order() {
    thread_order = LLONG_MAX;
}

long long transfer_thread_order() {
    return thread_order;
}

void TransferPause::hold(bool held) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Set under lock_ so a waiter between its check of held_ and wait_for cannot miss the
        // release.
        held_ = held;
    }
    if (!held) released_.notify_all();
}

bool TransferPause::wait() const {
    if (!held_.load()) return false;
    std::unique_lock<std::mutex> lock(lock_);
    bool waited = false;
    // True if it waited at least once, even when an abort ended the wait.
    while (held_ && !transfer_cancel_aborts()) {
        waited = true;
        released_.wait_for(lock, kPauseLookAgain);
    }
    return waited;
}

void http_set_thread_pause(const TransferPause* pause) {
    thread_pause = pause;
}

bool transfer_pause_held() {
    return thread_pause != nullptr && thread_pause->held();
}

bool transfer_pause_wait() {
    return thread_pause != nullptr && thread_pause->wait();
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
        // A copy of the registering thread's flags, so wake judges by that thread, not by its
        // caller.
        sockets_[socket] = thread_flags;
        // A wake that came before the socket was known must still reach it.
        if (thread_flags.level() >= kTransferAbortNow) socket_shut_down(socket);
    } else {
        sockets_.erase(socket);
    }
}
