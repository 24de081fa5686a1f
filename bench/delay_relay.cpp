/*
 * The relay runs in a forked process: the constructor binds a loopback listener on a kernel-chosen
 * port and forks, and the child accepts connections, each on its own thread that connects to the
 * target and runs one Pipe per direction. A Pipe's reader stamps every piece with its due time and
 * its writer sleeps until then before sending, so pieces keep their order. The parent sees only
 * the first-accept time, kept in an anonymous shared mapping.
 */
#include "bench/delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "bench/monotonic_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

int connect_loopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

void no_delay(int s) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Holds every Nth request of the relay back: the extra delay of a piece read from a
// client, or zero. A request is sent in one piece by every client measured here.
class StallCounter {
public:
    StallCounter(RelayStalls stalls, std::atomic<long>* requests)
        : stalls_(stalls), requests_(requests) {}

    std::chrono::milliseconds extra_for(const char* piece, std::size_t size) const {
        static constexpr char kGet[] = "GET ";
        if (stalls_.every <= 0 || requests_ == nullptr || size < sizeof kGet - 1 ||
            std::memcmp(piece, kGet, sizeof kGet - 1) != 0) {
            return std::chrono::milliseconds(0);
        }
        // fetch_add returns the count before this request, so the first sees 1; with every 20,
        // requests 20, 40 and so on get extra_ms.
        const long seen = requests_->fetch_add(1) + 1;
        return std::chrono::milliseconds(seen % stalls_.every == 0 ? stalls_.extra_ms : 0);
    }

private:
    RelayStalls stalls_;
    std::atomic<long>* requests_;
};

// One direction: a reader queues what it reads with its time; the writer sends each
// piece once it is due. The end of the stream travels the same way, as a shutdown.
class Pipe {
public:
    // The default counter has no shared count, so extra_for returns zero: the downstream pipe
    // never stalls.
    Pipe(int from, int to, int delay_ms, StallCounter stalls = {{}, nullptr})
        : from_(from), to_(to), delay_(delay_ms), stalls_(stalls) {}

    void run() {
        std::thread writer([this] { write_loop(); });
        char buffer[65536];
        for (;;) {
            ssize_t got = recv(from_, buffer, sizeof buffer, 0);
            std::lock_guard<std::mutex> lock(mutex_);
            if (got <= 0) {
                // An empty piece marks the end or a failed recv; it gets the same delay so it
                // follows the data queued before it.
                pieces_.push_back({Clock::now() + delay_, std::string()});
                changed_.notify_all();
                break;
            }
            const auto due = Clock::now() + delay_ + stalls_.extra_for(buffer, std::size_t(got));
            pieces_.push_back({due, std::string(buffer, std::size_t(got))});
            changed_.notify_all();
        }
        writer.join();
    }

private:
    struct Piece {
        Clock::time_point due;
        std::string bytes;  // empty: the stream ended
    };

    void write_loop() {
        for (;;) {
            Piece piece;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return !pieces_.empty(); });
                piece = std::move(pieces_.front());
                pieces_.pop_front();
            }
            // Pieces go out in queue order, so a stalled piece also holds back every later piece
            // of its direction.
            std::this_thread::sleep_until(piece.due);
            if (piece.bytes.empty()) {
                shutdown(to_, SHUT_WR);
                return;
            }
            for (std::size_t sent = 0; sent < piece.bytes.size();) {
                ssize_t n =
                    send(to_, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    shutdown(from_, SHUT_RD);  // the reader ends too
                    return;
                }
                sent += std::size_t(n);
            }
        }
    }

    int from_, to_;
    std::chrono::milliseconds delay_;
    StallCounter stalls_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;
};

}  // namespace

DelayRelay::DelayRelay(int target_port, int delay_ms, RelayStalls stalls)
    : target_port_(target_port), delay_ms_(delay_ms), stalls_(stalls) {
    // Shared and anonymous so that the forked child's store of the first-accept time is seen by
    // the parent.
    void* shared = mmap(nullptr, sizeof(std::atomic<long long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    first_accept_ns_ = new (shared) std::atomic<long long>(0);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        accept_loop();
        _exit(0);
    }
    // port_ is set only in the parent after a successful fork, so ok() is false if any earlier
    // step failed.
    if (child_ > 0) port_ = ntohs(address.sin_port);
}

DelayRelay::~DelayRelay() {
    if (child_ > 0) {
        // The child process holds every relay thread; SIGKILL ends them all at once, and waitpid
        // reaps it.
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
    if (first_accept_ns_ != nullptr) munmap(first_accept_ns_, sizeof *first_accept_ns_);
}

double DelayRelay::first_accept() const {
    return first_accept_ns_ != nullptr ? double(first_accept_ns_->load()) / 1e9 : 0;
}

void DelayRelay::forget_accepts() {
    if (first_accept_ns_ != nullptr) first_accept_ns_->store(0);
}

void DelayRelay::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0) continue;
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        long long none = 0;
        // Exchanging from 0 records only the first connection since forget_accepts(); later
        // accepts find it nonzero and leave it.
        first_accept_ns_->compare_exchange_strong(
            none, static_cast<long long>(monotonic_seconds() * 1e9));
        std::thread([this, client] { relay(client); }).detach();
    }
}

void DelayRelay::relay(int client) {
    int server = connect_loopback(target_port_);
    if (server < 0) {
        close(client);
        return;
    }
    no_delay(client);
    no_delay(server);
    // Only the client-to-server direction counts requests and may hold them.
    Pipe up(client, server, delay_ms_, StallCounter(stalls_, &requests_)),
        down(server, client, delay_ms_);
    std::thread upstream([&] { up.run(); });
    // down runs on this thread; the sockets close only after both directions have ended.
    down.run();
    upstream.join();
    close(client);
    close(server);
}
