#pragma once
// A loopback TCP relay that adds a one-way delay in each direction, so that a benchmark
// can measure clients over a round-trip time like a real network's (the kernel here has
// no netem). Each accepted connection is joined to a new connection to the target; every
// piece read on one side is written to the other `delay_ms` after it was read. Runs on
// threads of its own until destroyed.
//
// With `stalls`, every Nth plain HTTP request (counted over all connections) is passed
// on `extra_ms` later, so that its answer comes that much later: a server that is slow
// now and then. Requests inside TLS cannot be seen and are not held.
#include <sys/types.h>

#include <atomic>

struct RelayStalls {
    int every = 0;  // 0: no request is held
    int extra_ms = 0;
};

class DelayRelay {
public:
    DelayRelay(int target_port, int delay_ms, RelayStalls stalls = {});
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // The monotonic_seconds() at which the first connection since forget_accepts() was
    // accepted (its SYN came a loopback hop before), or 0 for none.
    double first_accept() const;
    void forget_accepts();

private:
    void accept_loop();
    void relay(int client);

    int target_port_;
    int delay_ms_;
    RelayStalls stalls_;
    std::atomic<long> requests_{0};  // seen so far, in the relay's process
    // In memory shared with the relay's process: nanoseconds, 0 until a connection came.
    std::atomic<long long>* first_accept_ns_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    pid_t child_ = -1;
    std::atomic<bool> stopping_{false};
};
