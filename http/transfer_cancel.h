#pragma once
// Lets a run end its own transfers at once when it stops. Each thread that transfers
// for a run names the flags that govern it (its own and one it shares with the run; the
// higher reading counts). While they read NoNewRequest or more, a failed exchange on
// that thread is not repeated without keep-alive and its failure is Cancelled once they
// read AbortNow. A client's TransferSockets::wake() shuts down the socket of every
// exchange of that client running on a thread whose flag reads AbortNow, so that its
// blocked read returns at once and the exchange fails. Threads that name no flag are
// never touched.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

enum TransferCancel : int { kTransferGoOn = 0, kTransferNoNewRequest = 1, kTransferAbortNow = 2 };

// The calling thread's flags; null for none. They must outlive the thread's use of them.
void http_set_thread_cancel(const std::atomic<int>* own, const std::atomic<int>* shared = nullptr);

// The calling thread's place among the exchanges waiting for a slot of a host
// (http/host_gate.h): lower goes first. The default, for threads that name none, is last.
void http_set_thread_order(long long order);
void http_clear_thread_order();
long long transfer_thread_order();

// A run's pause as its transfers see it: while held, no exchange of a thread that names
// it starts a request or reads a byte, so the server's answers wait in the network
// (HTTP/2: the stream's window is not given back). Any thread.
class TransferPause {
public:
    void hold(bool held);
    bool held() const { return held_.load(); }
    // Waits while held, unless the calling thread's transfers are to end at once; true
    // when it waited.
    bool wait() const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable released_;
    // Changed under lock_; read without it first, since every read of a transfer asks.
    std::atomic<bool> held_{false};
};

// The calling thread's pause; null for none. It must outlive the thread's use of it.
void http_set_thread_pause(const TransferPause* pause);
// For the exchanges (http/ only): whether the calling thread's pause is held now, and a
// wait at it; true when it waited.
bool transfer_pause_held();
bool transfer_pause_wait();

// For the client and the connections (http/ only): true while the repetition is held back.
bool transfer_cancel_refuses();
// True once the calling thread's transfers are to end at once.
bool transfer_cancel_aborts();

// The sockets in use by one client's exchanges on threads that named flags.
class TransferSockets {
public:
    // Records that the calling thread's exchange uses `socket` (true) or no longer does.
    void in_use(int socket, bool in_use);
    // Any thread.
    void wake();

    struct Flags {
        const std::atomic<int>* own = nullptr;
        const std::atomic<int>* shared = nullptr;
        bool named() const { return own != nullptr || shared != nullptr; }
        int level() const;
    };

private:
    std::mutex lock_;
    std::map<int, Flags> sockets_;
};
