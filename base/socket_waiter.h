#pragma once
// A thread's wait on one socket that other threads can end early: a connection's I/O
// thread sleeps in wait() until its socket is ready or another thread calls wake().
// POSIX waits in poll() on the socket and an eventfd (socket_waiter_posix.cpp); Windows
// in WSAPoll() on the socket and one end of a loopback socket pair
// (socket_waiter_windows.cpp); the build picks one.
class SocketWaiter {
public:
    SocketWaiter();
    ~SocketWaiter();
    SocketWaiter(const SocketWaiter&) = delete;
    SocketWaiter& operator=(const SocketWaiter&) = delete;

    // False when the system gave no means of waking a wait.
    bool ok() const { return wake_in_ >= 0; }
    // Ends the current wait early, or the next one if none runs; from any thread.
    void wake() const;
    // Waits up to timeout_ms until `socket` is readable (or writable, with want_write) or
    // wake() was called since the last wait; uses up the wakes it saw.
    void wait(int socket, bool want_write, int timeout_ms);

private:
    int wake_in_ = -1;   // readable while a wake is pending
    int wake_out_ = -1;  // written by wake(); the same descriptor on POSIX
};
