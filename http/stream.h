#pragma once
// The byte stream an exchange reads and writes: a socket, a TLS connection or, in
// tests, memory. One exchange uses a stream at a time.

class Stream {
public:
    virtual ~Stream() = default;
    // Reads at most `capacity` (> 0) bytes. > 0: bytes read; 0: the peer ended the stream;
    // < 0: failure or time-out, with errno set where the system set it.
    virtual int read(char* buffer, int capacity) = 0;
    // Writes all `length` bytes: `length` on success, -1 on failure.
    virtual int write(const char* data, int length) = 0;
};
