#pragma once
// A loopback TCP relay that adds a one-way delay in each direction, so that a benchmark
// can measure clients over a round-trip time like a real network's (the kernel here has
// no netem). Each accepted connection is joined to a new connection to the target; every
// piece read on one side is written to the other `delay_ms` after it was read. Runs on
// threads of its own until destroyed.
#include <sys/types.h>

#include <atomic>

class DelayRelay {
public:
    DelayRelay(int target_port, int delay_ms);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

private:
    void accept_loop();
    void relay(int client);

    int target_port_;
    int delay_ms_;
    int listener_ = -1;
    int port_ = 0;
    pid_t child_ = -1;
    std::atomic<bool> stopping_{false};
};
