#pragma once
// HTTP/2 over one TLS connection whose handshake chose "h2": many GET streams at once,
// each seen by its exchange as a Stream of its own, so the one exchange engine
// (http/exchange_engine.h) applies every rule of an answer to HTTP/2 as to HTTP/1.1. A
// stream takes the exchange's request text and reads back the response as an HTTP/1.1
// head (http/h2_messages.h) followed by the body, then the end of the stream.
//
// The session owns its connection (its transport) and one I/O thread, which alone drives
// nghttp2 over the non-blocking socket: the exchanges' threads hand it their requests and
// resets and block in their own stream's read, under the stream's own lock, woken once a
// read's worth has come (or the head and body end).
//
// HTTP/2's own rules, as an exchange sees them:
// - a stream is complete only when END_STREAM came (and, with a content-length, the body
//   matched it); a reset of any code before that, a body that does not match its
//   content-length, or a connection that fails or closes (with or without close_notify)
//   under a stream: the read fails (a cut answer); the last byte of a body with a
//   content-length (of the head, when that says 0) is held back until the stream ended
//   cleanly, so a longer body never reads as complete;
// - REFUSED_STREAM, a stream above a GOAWAY's last-stream-id (but 0: a connection that
//   served nothing refused it), a stream cut by a connection error another stream's frame
//   drew, or a stream of a reused session that got no byte of an answer before the
//   connection ended: the read fails and the stream's end() is Unprocessed (it may be
//   asked again at once, on a new connection);
// - a response header block above kH2HeaderListMax decoded fails as a head too long;
// - a read that waits longer than the I/O time-out for its stream fails like a socket's
//   receive time-out (errno EAGAIN), its clock running from the request's going out; the session
//   then takes no new stream until a frame shows it alive (it sends a PING). A session whose
//   streams wait and that received no frame for half the I/O time-out is sent a PING, and retired
//   when that is not answered within the other half: its streams fail as timed out.
// - the connection's receive window is given back only as readers take body bytes, so a
//   session never holds more than kH2ConnectionWindow of bodies, whatever the disk.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "http/exchange_engine.h"
#include "http/socket_connect.h"
#include "http/stream.h"

// The largest response header block taken, decoded (names, values, 32 bytes each), as
// the session advertises it: a block within it rebuilds to a head that fits the
// exchange's receive buffer, so what is advertised is what is taken.
inline constexpr std::size_t kH2HeaderListMax = kReceiveBufferSize;
// Receive windows. One stream's window bounds what waits in memory for its exchange; both
// stay far above bandwidth x delay for a picture host at a 200 ms round trip (4 MB per
// stream is 160 Mbit/s for each stream, 32 MB the connection's 1.3 Gbit/s).
inline constexpr int32_t kH2StreamWindow = 4 * 1024 * 1024;
inline constexpr int32_t kH2ConnectionWindow = 32 * 1024 * 1024;
// Streams sent at once before the server's SETTINGS tell its limit: RFC 9113's least
// recommended limit, which common clients assume too. Requests beyond a lower limit wait in
// the session (their exchange's clock not running) or are refused and asked again at once.
inline constexpr int kH2StreamsBeforeSettings = 100;
// A session without streams for this long ends itself (servers close idle ones too).
inline constexpr int kH2IdleCloseMs = 30000;

// What ended a stream that did not complete: for the failure text, and for the pool (a
// stream whose own frame broke the connection asks again on a connection of its own).
enum class H2Cause {
    None,
    Reset,            // RST_STREAM from the server before END_STREAM (code: its code)
    Refused,          // REFUSED_STREAM (code), or left above a GOAWAY's last-stream-id
    TimedOut,         // no byte within the I/O time-out, or the session stopped answering
    ProtocolError,    // the stream's answer broke the protocol (code: the error sent)
    MalformedField,   // a response field that HTTP/2 forbids (a control byte, capitals)
    BrokeConnection,  // the stream's own frame drew a connection error
    ConnectionError,  // the connection failed over a frame of another stream, or of none
    ConnectionLost,   // the connection ended under the stream
    Cancelled,        // the exchange gave the stream up
};

struct H2Fate {
    H2Cause cause = H2Cause::None;
    uint32_t code = 0;  // the HTTP/2 error code of Reset, Refused and ProtocolError
};

// What a failure text adds for a stream's fate (empty for None): ", HTTP/2: ..." with the
// error code's name where there is one.
std::string h2_fate_text(const H2Fate& fate);

enum class H2StreamEnd {
    Open,         // running, or not yet sent
    Complete,     // the response ended cleanly (END_STREAM)
    Unprocessed,  // refused or above GOAWAY's last-stream-id: not processed, may be asked again
    Failed,       // reset, cut with its connection, over a limit, or cancelled
};

class H2Admission;
class H2Session;
class H2Transport;
struct H2ReaderNews;
struct H2StreamState;

class H2Stream final : public Stream {
public:
    H2Stream(std::shared_ptr<H2Session> session, std::shared_ptr<H2StreamState> state);
    // A stream still running is reset (CANCEL): its answer is no longer wanted.
    ~H2Stream() override;
    H2Stream(const H2Stream&) = delete;
    H2Stream& operator=(const H2Stream&) = delete;

    // Submits the GET the request text describes (once), and returns once its HEADERS
    // went out: a request held back for the server's limit of streams has not started.
    int write(const char* data, int length) override;
    int read(char* buffer, int capacity) override;
    H2StreamEnd end() const;
    H2Fate fate() const;

private:
    // The run stops: the stream is given up (errno set).
    void stop_now();

    std::shared_ptr<H2Session> session_;
    std::shared_ptr<H2StreamState> state_;
};

class H2Session : public std::enable_shared_from_this<H2Session> {
public:
    // Takes `tls` and starts the session (null, with `tls` closed, when that fails).
    // max_streams: streams carried at once at most, besides the server's own limit.
    // io_timeout_ms: the longest a stream's read waits for its next bytes.
    // per_connection: streams the host's connections serve before a GOAWAY cuts the rest
    // (0: no limit known); the session takes no more than that, and writes there what a
    // GOAWAY that left streams unprocessed showed.
    static std::shared_ptr<H2Session> start(SslSocket* tls, int max_streams, int io_timeout_ms,
                                            std::shared_ptr<std::atomic<int>> per_connection = {});
    // The same over any transport (http/h2_transport.h).
    static std::shared_ptr<H2Session> start(std::unique_ptr<H2Transport> transport, int max_streams,
                                            int io_timeout_ms,
                                            std::shared_ptr<std::atomic<int>> per_connection = {});
    ~H2Session();
    H2Session(const H2Session&) = delete;
    H2Session& operator=(const H2Session&) = delete;

    // A new stream for the next exchange, or null when the session takes no new stream
    // (it failed, closes, the server sent GOAWAY, it served its streams per connection, or
    // a stream timed out and no frame came since). Requests beyond stream_capacity()
    // wait inside the session until a stream ends.
    std::unique_ptr<H2Stream> open_stream();
    bool takes_streams() const;
    // Streams carried at once: the lower of max_streams and the server's
    // SETTINGS_MAX_CONCURRENT_STREAMS.
    int stream_capacity() const;
    // Streams open or waiting to be sent.
    int active_streams() const;
    // No new stream from now on; the connection closes once its streams have ended.
    void close_when_idle();

    struct Inner;  // the connection, nghttp2 and the I/O thread (h2_session.cpp)

private:
    friend class H2Stream;
    explicit H2Session(std::unique_ptr<Inner> inner);
    // For its streams.
    H2Admission& admission() const;
    H2ReaderNews& news() const;
    void wake() const;
    int io_timeout_ms() const;
    std::unique_ptr<Inner> inner_;
};
