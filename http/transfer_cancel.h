#pragma once
// Lets a run end its own transfers at once when it stops. Each thread that transfers
// for a run names the flags that govern it (its own and one it shares with the run; the
// higher reading counts). While they read NoNewRequest or more, a
// failed exchange on that thread is not repeated without keep-alive; http_cancel_wake() shuts down
// the socket of every exchange running on a thread whose flag reads AbortNow, so that its blocked
// read returns at once and the exchange fails. Threads that name no flag are never touched.
#include <atomic>

enum TransferCancel : int { kTransferGoOn = 0, kTransferNoNewRequest = 1, kTransferAbortNow = 2 };

// The calling thread's flags; null for none. They must outlive the thread's use of them.
void http_set_thread_cancel(const std::atomic<int>* own, const std::atomic<int>* shared = nullptr);
// Any thread.
void http_cancel_wake();

// For the client and the connections (http/ only): true while the repetition is held back.
bool transfer_cancel_refuses();
// True once the calling thread's exchange is to end at once (its flags read AbortNow). A
// wait that no socket shutdown reaches (an HTTP/2 stream on a shared connection) checks it.
bool transfer_cancel_aborting();
// Records that the calling thread's exchange uses `socket` (true) or no longer does.
void transfer_socket_in_use(int socket, bool in_use);
