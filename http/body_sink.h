#pragma once
// Where an exchange puts the body it receives: memory or a file. The exchange calls
// open() once after the request was sent, then hands the body over piece by piece,
// and ends with finish() (the body is complete) or discard() (failure or redirect).
// A sink serves one exchange on one thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/http_failure.h"

// The failure text (SinkFailure::OutOfMemory) for memory that cannot be had (bytes < 0: unknown).
std::string out_of_memory_text(long long bytes);

class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool open(ExchangeError* error) = 0;
    // The announced body length, or -1 when the end of the stream or the chunked
    // coding delimits it; lets memory be had once up front.
    virtual bool expect(int64_t length, ExchangeError* error) = 0;
    // A place to read up to *want bytes straight into (null on failure); the sink may
    // lower *want to what it can take at once ...
    virtual char* area(std::size_t* want, ExchangeError* error) = 0;
    // ... of which the first `count` bytes turned out to be body.
    virtual bool commit(std::size_t count, ExchangeError* error) = 0;
    // Body bytes that lie elsewhere (arrived with the head, or inside a chunked stream).
    virtual bool append(const char* data, std::size_t count, ExchangeError* error) = 0;
    virtual bool finish(ExchangeError* error) = 0;
    virtual void discard() = 0;
    // Body bytes taken so far.
    virtual int64_t size() const = 0;
};
