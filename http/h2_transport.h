#pragma once
// What an HTTP/2 session's frames travel over: the TLS connection whose handshake chose
// "h2", or bytes in memory (the fuzz target feeding a server's frames). Its calls come
// from the session's I/O thread, but wake(), which any thread may call.
#include <memory>

#include "http/socket_connect.h"

class H2Transport {
public:
    virtual ~H2Transport() = default;
    // Bytes taken (0 when none can be taken now), or -1 when the connection failed.
    virtual int send(const char* data, int length) = 0;
    // Bytes read (> 0), 0 when none are there now, or -1 when the connection ended
    // (closed, with or without close_notify, or failed).
    virtual int receive(char* buffer, int capacity) = 0;
    // Waits up to timeout_ms for bytes to read, room to send (want_send) or a wake().
    virtual void wait(bool want_send, int timeout_ms) = 0;
    virtual void wake() = 0;
};

// The TLS connection, made non-blocking; the transport owns and closes it. Null, with
// `tls` closed, when the system gives no means of waking its waits.
std::unique_ptr<H2Transport> h2_tls_transport(SslSocket* tls);
