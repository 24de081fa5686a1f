#pragma once
// Which streams an HTTP/2 session takes, and what the exchanges' threads and the session's
// I/O thread tell each other about them: requests written and streams given up (handed to
// the I/O thread at its next turn), streams open, whether the session takes new ones (not
// once it ends, closes, got a GOAWAY, served the host's streams per connection, or while a
// time-out makes it suspect) and how many it carries at once. Its lock is held only for
// moments; lock order: the admission's, then a stream's. Any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "http/h2_messages.h"

struct H2StreamState;

class H2Admission {
public:
    // max_streams: streams carried at once at most, besides the server's own limit.
    // per_connection: the host's streams per connection (null or 0: no limit known).
    H2Admission(int max_streams, std::shared_ptr<std::atomic<int>> per_connection);
    H2Admission(const H2Admission&) = delete;
    H2Admission& operator=(const H2Admission&) = delete;

    // ---- the exchanges' threads ----

    // True, and the stream counted, when the session takes a new stream.
    bool admit();
    bool takes_streams() const;
    int capacity() const { return capacity_.load(); }
    int live() const;
    // No new stream from now on; the session ends once its streams have ended.
    void close_when_idle();
    // Hands a written request to the I/O thread (takes the stream's lock). False, the
    // stream ended as refused, when the session has ended.
    bool hand_request(const std::shared_ptr<H2StreamState>& state, std::vector<H2Field> fields);
    // A stream object is gone; `reset` (may be null) is to be reset. True when the I/O
    // thread has something to do: a reset, or a session left idle that may close.
    bool stream_gone(const std::shared_ptr<H2StreamState>& reset);
    // The run stops: `reset` (may be null) is reset, and the session closes once idle.
    void stop_reading(const std::shared_ptr<H2StreamState>& reset);
    // A read timed out: no new stream until a frame shows the connection alive; a PING asks.
    void suspect();
    void stop();

    // ---- the I/O thread ----

    // What the exchanges' threads asked for since the last turn.
    struct Turn {
        std::vector<std::shared_ptr<H2StreamState>> to_submit, to_reset;
        bool stop = false, closing = false, takes = true, idle = false;
    };
    // no_streams: none of the session's streams is open.
    Turn take_turn(bool no_streams);
    // A frame came: the connection is alive.
    void alive();
    bool ping_asked();
    // GOAWAY: no new stream.
    void refuse_new();
    // The session ends: no stream is taken or handed over from now on.
    void terminate();
    // Requests handed over and not yet taken by a turn.
    std::vector<std::shared_ptr<H2StreamState>> take_unsent();
    // The server's SETTINGS_MAX_CONCURRENT_STREAMS as the I/O thread last saw it.
    void server_limit(uint32_t streams);
    // The session completed `completed` streams; no_goaway: it got no GOAWAY. A session that
    // served all the host's limit allows without a GOAWAY shows that limit was the mark of
    // a passing GOAWAY (a server's reload), not of the host: the next connections take
    // twice as many.
    void completed(int completed, bool no_goaway);
    // A GOAWAY left streams unprocessed after `served` streams: the host's connections take
    // no more than that.
    void served_before_goaway(int served);

private:
    const int max_streams_;
    const std::shared_ptr<std::atomic<int>> per_connection_;  // the host's, when the pool has one
    const int budget_;  // streams taken at most (0: no limit), from per_connection

    mutable std::mutex mutex_;
    int live_ = 0;  // H2Stream objects
    bool takes_ = true;
    bool closing_ = false;
    bool stop_ = false;
    bool terminated_ = false;
    int opened_ = 0;  // streams taken over the session's life
    std::vector<std::shared_ptr<H2StreamState>> to_submit_;  // written, for the I/O thread
    std::vector<std::shared_ptr<H2StreamState>> to_reset_;   // no longer wanted

    std::atomic<int> capacity_{1};
    std::atomic<bool> suspect_{false};
    std::atomic<bool> ping_due_{false};
};
