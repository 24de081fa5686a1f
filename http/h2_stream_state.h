#pragma once
// One HTTP/2 stream's state as its exchange's thread and the session's I/O thread share
// it, and the rules of what a reader may take of it. The session's nghttp2 belongs to its
// I/O thread alone, so that thread works through a batch of frames without any lock that
// another thread waits for; what a stream's reader shares with it is under the stream's
// own lock.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "http/h2_messages.h"
#include "http/h2_session.h"
#include "http/h2_stream_buffer.h"

struct H2StreamState {
    explicit H2StreamState(BlockPool& pool) : data(pool) {}

    // The I/O thread's.
    int32_t id = -1;  // -1 until submitted
    int status = 0;
    std::vector<H2Field> fields;  // of the header block being read
    std::size_t header_bytes = 0;
    bool header_overflow = false;
    bool wake_due = false;    // in the I/O thread's list of readers to wake
    bool end_stream = false;  // END_STREAM came
    bool reset_came = false;  // the server reset the stream (RST_STREAM)
    bool reused = false;      // submitted after an earlier stream of the session completed
    bool malformed = false;   // a field of its answer broke HTTP/2's rules
    // Written by the I/O thread under `mutex`.
    bool head_final = false;

    // Set by write() before the stream is handed to the I/O thread.
    std::vector<H2Field> request;
    bool written = false;

    // Under `mutex`: what the reader takes.
    std::mutex mutex;
    H2StreamEnd end = H2StreamEnd::Open;
    H2Fate fate;
    int read_error = ECONNRESET;  // errno of a read once the stream failed
    // When the request's HEADERS went out (0: not yet): its reads' clock starts there, not
    // while nghttp2 holds it back for the server's limit of streams.
    long long sent_ms = 0;
    // For the exchange: the head text (with its blank line), then the body.
    ByteQueue data;
    bool anything_came = false;  // a head or body bytes, read or not
    std::size_t head_left = 0;   // head bytes of data not yet read
    int64_t content_length = -1;
    int64_t body_delivered = 0;
    long long last_arrival_ms = 0;
    // The reader waits in read() for this many bytes (its buffer) or for the head or the end.
    bool reader_waits = false;
    std::size_t reader_wants = 0;
    // While the reader waits with the head read and nothing queued, body bytes go straight
    // into its buffer (one copy fewer); reader_filled of them are there.
    char* reader_buffer = nullptr;
    std::size_t reader_filled = 0;
    // Body bytes read whose room the I/O thread has not yet given back to the windows.
    std::size_t unconsumed = 0;
    std::condition_variable wake;
};

// Ends a stream that is still open; the stream's lock is held.
void end_stream(H2StreamState& state, H2StreamEnd end, H2Cause cause, uint32_t code = 0,
                int read_error = ECONNRESET);

// Bytes the exchange may read now (the stream's lock held). With a content-length, one
// byte stays back until the stream has ended cleanly (the body's last, or the head's last
// for an empty body), so that a longer body or a reset never reads as complete.
std::size_t readable(const H2StreamState& state);

// Copies what fits of a DATA frame's bytes into the waiting reader's buffer (the stream's
// lock held); returns how many. With a content-length the body's last byte always goes
// through the queue, held back there until the stream has ended cleanly.
std::size_t into_reader(H2StreamState& state, const char* data, std::size_t len);

// The stream's answer is no longer wanted. True when the stream ran, so the I/O thread
// must reset it (CANCEL).
bool give_up(H2StreamState& state);

// Body bytes that came for the stream and that no reader took (nor gave back yet).
std::size_t untaken_body(H2StreamState& state);

// The clock of a stream's waits: the socket's own kind of time, never a test's clock.
long long h2_monotonic_ms();

// What a session's readers tell its I/O thread without a lock: room to give back to the
// windows.
struct H2ReaderNews {
    // Set by a reader that left bytes in its stream's `unconsumed`.
    std::atomic<bool> consume_due{false};
    // Body bytes of streams given up before their reader took them: their room goes back
    // to the connection's window.
    std::atomic<std::size_t> abandoned{0};
};
