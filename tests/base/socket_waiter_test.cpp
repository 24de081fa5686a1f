// The wait of a connection's I/O thread: a wake from any thread ends it early, a wake
// before the wait is kept for it, and wakes are used up by the wait that saw them.
#include "base/socket_waiter.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far above any wake's delivery, far below the waits' own time-outs.
constexpr milliseconds kPrompt{2000};
constexpr int kLongWaitMs = 10000;

// A listening socket nobody connects to: never ready, so only a wake or the time-out
// ends a wait on it.
class IdleListener {
public:
    IdleListener() {
        if (sockets_start() != nullptr) return;
        socket_ = socket_open_tcp();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ >= 0 &&
            (::bind(native(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
             ::listen(native(), 1) != 0)) {
            socket_close_now(socket_);
            socket_ = -1;
        }
    }
    ~IdleListener() {
        if (socket_ >= 0) socket_close_now(socket_);
    }
    int socket() const { return socket_; }

private:
#ifdef _WIN32
    SOCKET native() const {
        return static_cast<SOCKET>(socket_);
    }
#else
    int native() const {
        return socket_;
    }
#endif
    int socket_ = -1;
};

milliseconds timed_wait(SocketWaiter& waiter, int socket, int timeout_ms) {
    const Clock::time_point started = Clock::now();
    waiter.wait(socket, false, timeout_ms);
    return std::chrono::duration_cast<milliseconds>(Clock::now() - started);
}

TEST(SocketWaiterTest, WakesEndTheWaitOnceEach) {
    IdleListener idle;
    ASSERT_GE(idle.socket(), 0);
    SocketWaiter waiter;
    ASSERT_TRUE(waiter.ok());

    // Nothing pending: the wait runs to its time-out.
    EXPECT_GE(timed_wait(waiter, idle.socket(), 100), milliseconds(90));

    // Wakes sent before the wait are kept for it, and all used up by it.
    for (int i = 0; i < 3; ++i) waiter.wake();
    EXPECT_LT(timed_wait(waiter, idle.socket(), kLongWaitMs), kPrompt);
    EXPECT_GE(timed_wait(waiter, idle.socket(), 100), milliseconds(90));

    // A wake from another thread ends a wait under way.
    std::thread waker([&waiter] {
        std::this_thread::sleep_for(milliseconds(50));
        waiter.wake();
    });
    EXPECT_LT(timed_wait(waiter, idle.socket(), kLongWaitMs), kPrompt);
    waker.join();
}

}  // namespace
