// The session's I/O thread: nghttp2 over the transport, its callbacks filling the streams'
// states (http/h2_stream_state.h), and the loop that hands requests over, gives room back
// to the windows, checks that the connection lives and ends it.
#include "http/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "http/h2_admission.h"
#include "http/h2_messages.h"
#include "http/h2_stream_state.h"
#include "http/h2_transport.h"

namespace {

// A field's bytes in the head rebuilt from the fields ("name: value\r\n"), and the
// status line's, so that a block is held to the exchange's limit of a head as it reads.
constexpr std::size_t kFieldLineOverhead = 4;
constexpr std::size_t kStatusLineBytes = 17;
// How long the I/O thread sleeps when nothing happens.
constexpr int kIoPollMs = 1000;
// Bytes read from the connection at once.
constexpr int kReadChunk = 65536;
// Bytes waiting to be written at most, besides what nghttp2 still holds.
constexpr std::size_t kOutboxMax = 1024 * 1024;

bool plain_decimal(std::string_view text, int64_t* value) {
    if (text.empty() || text.size() > 18) return false;
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

// How the I/O loop ended, which decides what becomes of the streams still open.
enum class SessionEnd {
    Lost,             // the connection ended or failed, or both sides were done
    ConnectionError,  // a frame broke the protocol: a connection error
    Silent,           // no frame came, not even the answer to a PING
    Stopped,          // the session was stopped
};

}  // namespace

struct H2Session::Inner {
    Inner(std::unique_ptr<H2Transport> transport, int max_streams, int io_timeout_ms,
          std::shared_ptr<std::atomic<int>> per_connection)
        : transport(std::move(transport)),
          io_timeout_ms(io_timeout_ms),
          admission(max_streams, std::move(per_connection)) {}

    std::unique_ptr<H2Transport> transport;
    BlockPool blocks;  // before the streams, which give their blocks back
    const int io_timeout_ms;
    H2Admission admission;
    H2ReaderNews news;

    // The I/O thread's.
    nghttp2_session* ng = nullptr;
    std::map<int32_t, std::shared_ptr<H2StreamState>> streams;  // submitted and not closed
    int32_t goaway_last_id = INT32_MAX;
    std::size_t connection_unconsumed = 0;  // of streams no reader will take
    int completed = 0;                      // streams complete
    // The stream of the frame being read, and the one whose frame drew a connection error.
    int32_t frame_stream = 0;
    int32_t culprit = 0;
    bool connection_error = false;
    // Silence: streams wait since, the last frame came at, a PING went out at (0: none out).
    long long waiting_since_ms = 0;
    long long last_frame_ms = 0;
    long long ping_sent_ms = 0;
    long long idle_since_ms = 0;  // 0 while streams run
    bool ending = false;          // GOAWAY submitted: the session ends
    // Streams whose reader has news: woken once per batch of frames, after the batch, so
    // that a picture's many DATA frames wake its reader once.
    std::vector<std::shared_ptr<H2StreamState>> due;
    std::string outbox;  // bytes for the connection not yet written
    std::vector<uint8_t> inbox = std::vector<uint8_t>(kReadChunk);
    std::thread thread;

    ~Inner() {
        if (ng != nullptr) nghttp2_session_del(ng);
    }

    void wake() const { transport->wake(); }

    std::shared_ptr<H2StreamState> find(int32_t id) const {
        auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second;
    }

    // Only a reader that waits is woken: one busy with its last bytes looks again itself.
    // The stream's lock is held.
    void mark_due(const std::shared_ptr<H2StreamState>& state) {
        if (!state->reader_waits || state->wake_due) return;
        state->wake_due = true;
        due.push_back(state);
    }

    void wake_readers() {
        for (const auto& state : due) {
            state->wake_due = false;
            state->wake.notify_all();
        }
        due.clear();
    }

    // ---- nghttp2's callbacks (on the I/O thread) ----

    static Inner& of(void* user_data) { return *static_cast<Inner*>(user_data); }

    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        auto state = of(user_data).find(frame->hd.stream_id);
        if (state != nullptr && !state->head_final) {
            state->fields.clear();
            state->status = 0;
        }
        if (state != nullptr) state->header_bytes = kStatusLineBytes;
        return 0;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                         size_t namelen, const uint8_t* value, size_t valuelen, uint8_t,
                         void* user_data) {
        auto state = of(user_data).find(frame->hd.stream_id);
        if (state == nullptr || state->header_overflow) return 0;
        std::string_view field_name(reinterpret_cast<const char*>(name), namelen);
        std::string_view field_value(reinterpret_cast<const char*>(value), valuelen);
        if (!field_name.starts_with(':'))
            state->header_bytes += namelen + valuelen + kFieldLineOverhead;
        if (state->header_bytes > kH2HeaderListMax) {
            state->header_overflow = true;
            // What came so far, without its blank line and as long as the limit: the
            // exchange refuses a head that long by its own rule, as over HTTP/1.1. The
            // stream is reset.
            if (!state->head_final) {
                state->fields.push_back({std::string(field_name), std::string(field_value)});
                std::string head = h2_response_head(state->status, state->fields);
                state->fields.clear();
                std::lock_guard<std::mutex> stream_lock(state->mutex);
                state->head_left = head.size();
                state->data.append(head.data(), head.size());
                state->anything_came = true;
            }
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        if (state->head_final) return 0;  // trailers: nothing the exchange reads
        if (field_name == ":status") {
            int64_t status = 0;
            state->status =
                plain_decimal(field_value, &status) && status < 1000 ? static_cast<int>(status) : 0;
        } else if (!field_name.starts_with(':')) {
            state->fields.push_back({std::string(field_name), std::string(field_value)});
        }
        return 0;
    }

    // A field HTTP/2 forbids fails the stream (it is reset), with a text that says so.
    static int on_invalid_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t*,
                                 size_t, const uint8_t*, size_t, uint8_t, void* user_data) {
        auto state = of(user_data).find(frame->hd.stream_id);
        if (state != nullptr) state->malformed = true;
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }

    void take_final_head(const std::shared_ptr<H2StreamState>& state) {
        std::string head = h2_response_head(state->status, state->fields) + "\r\n\r\n";
        int64_t content_length = -1;
        int values = 0;
        for (const H2Field& field : state->fields) {
            if (field.name != "content-length") continue;
            ++values;
            if (!plain_decimal(field.value, &content_length)) content_length = -1;
        }
        if (values != 1) content_length = -1;
        state->fields.clear();
        state->fields.shrink_to_fit();
        std::lock_guard<std::mutex> stream_lock(state->mutex);
        state->head_final = true;
        state->head_left = head.size();
        state->data.append(head.data(), head.size());
        state->anything_came = true;
        state->content_length = content_length;
        state->last_arrival_ms = h2_monotonic_ms();
        // The head alone wakes no reader: with the first body bytes it fills one read.
        if (state->data.size() >= state->reader_wants) mark_due(state);
    }

    // Any frame shows the connection alive: the PING out is answered, and a session that
    // a time-out made suspect takes streams again.
    static int on_begin_frame(nghttp2_session*, const nghttp2_frame_hd* hd, void* user_data) {
        Inner& inner = of(user_data);
        inner.frame_stream = hd->stream_id;
        inner.last_frame_ms = h2_monotonic_ms();
        inner.ping_sent_ms = 0;
        inner.admission.alive();
        return 0;
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        Inner& inner = of(user_data);
        // Read whole: a connection error from here on is no fault of its stream (nghttp2
        // refuses some frames before their start is told, a DATA frame on stream 0 say).
        inner.frame_stream = 0;
        if (frame->hd.type == NGHTTP2_GOAWAY) {
            inner.goaway_last_id = frame->goaway.last_stream_id;
            inner.admission.refuse_new();
            return 0;
        }
        auto state = inner.find(frame->hd.stream_id);
        if (state == nullptr) return 0;
        if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
            state->end_stream = true;
        }
        if (frame->hd.type == NGHTTP2_RST_STREAM) state->reset_came = true;
        if (frame->hd.type != NGHTTP2_HEADERS || state->head_final) return 0;
        // Interim responses (1xx but 101) come before the real one and are dropped.
        if (state->status >= 100 && state->status <= 199 && state->status != 101) {
            state->fields.clear();
            return 0;
        }
        inner.take_final_head(state);
        return 0;
    }

    // The request went out: its reads' clock starts. A GOAWAY with an error code is a
    // connection error; the frame being read drew it.
    static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        Inner& inner = of(user_data);
        if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code != NGHTTP2_NO_ERROR) {
            inner.blame_frame();
            return 0;
        }
        if (frame->hd.type != NGHTTP2_HEADERS) return 0;
        auto state = inner.find(frame->hd.stream_id);
        if (state == nullptr) return 0;
        std::lock_guard<std::mutex> stream_lock(state->mutex);
        state->sent_ms = h2_monotonic_ms();
        inner.mark_due(state);  // its write waits for this
        return 0;
    }

    void blame_frame() {
        if (connection_error) return;
        connection_error = true;
        culprit = frame_stream;
    }

    static int on_data_chunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data,
                             size_t len, void* user_data) {
        Inner& inner = of(user_data);
        // Each window opens as the stream's exchange reads; bytes no reader will take give
        // their room back to the connection at once.
        auto state = inner.find(stream_id);
        if (state == nullptr) {
            inner.connection_unconsumed += len;
            return 0;
        }
        std::lock_guard<std::mutex> stream_lock(state->mutex);
        if (state->end != H2StreamEnd::Open) {
            inner.connection_unconsumed += len;
            return 0;
        }
        const std::size_t direct = into_reader(*state, reinterpret_cast<const char*>(data), len);
        if (len > direct)
            state->data.append(reinterpret_cast<const char*>(data) + direct, len - direct);
        state->anything_came = true;
        state->last_arrival_ms = h2_monotonic_ms();
        // The reader wakes once its buffer can be filled, not for every frame: a body
        // comes in frames of a few KB, interleaved with the other streams'. It looks by
        // itself at least every kCancelCheck.
        if (state->reader_filled + state->data.size() >= state->reader_wants) inner.mark_due(state);
        return 0;
    }

    static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t error_code,
                               void* user_data) {
        Inner& inner = of(user_data);
        auto state = inner.find(stream_id);
        if (state == nullptr) return 0;
        inner.streams.erase(stream_id);
        std::lock_guard<std::mutex> stream_lock(state->mutex);
        if (state->end != H2StreamEnd::Open) return 0;
        // Only END_STREAM completes an answer: a reset, even NO_ERROR, before it cuts it.
        if (error_code == NGHTTP2_NO_ERROR && state->end_stream && state->head_final) {
            end_stream(*state, H2StreamEnd::Complete, H2Cause::None);
            inner.admission.completed(++inner.completed, inner.goaway_last_id == INT32_MAX);
        } else if (!state->anything_came && stream_id > inner.goaway_last_id) {
            inner.left_by_goaway(*state);
        } else if (!state->anything_came && error_code == NGHTTP2_REFUSED_STREAM) {
            end_stream(*state, H2StreamEnd::Unprocessed, H2Cause::Refused, error_code);
        } else if (state->malformed) {
            end_stream(*state, H2StreamEnd::Failed, H2Cause::MalformedField);
        } else if (state->reset_came) {
            end_stream(*state, H2StreamEnd::Failed, H2Cause::Reset, error_code);
        } else if (error_code != NGHTTP2_NO_ERROR) {
            end_stream(*state, H2StreamEnd::Failed, H2Cause::ProtocolError, error_code);
        } else {
            end_stream(*state, H2StreamEnd::Failed, H2Cause::ConnectionLost);
        }
        inner.mark_due(state);
        return 0;
    }

    // A stream above a GOAWAY's last-stream-id was not processed: asked again at once, and
    // the host's connections take no more streams than this one served. A connection that
    // served none refused the stream: that counts as a try, so a server refusing
    // everything ends the run.
    void left_by_goaway(H2StreamState& state) {
        if (goaway_last_id <= 0) {
            end_stream(state, H2StreamEnd::Failed, H2Cause::Refused, NGHTTP2_REFUSED_STREAM);
            return;
        }
        end_stream(state, H2StreamEnd::Unprocessed, H2Cause::Refused, NGHTTP2_REFUSED_STREAM);
        // Client streams are 1, 3, 5...: those up to the last-stream-id were served.
        admission.served_before_goaway((goaway_last_id + 1) / 2);
    }

    static nghttp2_session_callbacks* make_callbacks() {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0) return nullptr;
        nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, Inner::on_begin_frame);
        nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Inner::on_frame_send);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Inner::on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, Inner::on_header);
        nghttp2_session_callbacks_set_on_invalid_header_callback(callbacks,
                                                                 Inner::on_invalid_header);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Inner::on_frame_recv);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Inner::on_data_chunk);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Inner::on_stream_close);
        return callbacks;
    }

    static bool open_nghttp2(Inner& inner) {
        nghttp2_session_callbacks* callbacks = make_callbacks();
        nghttp2_option* option = nullptr;
        if (callbacks == nullptr || nghttp2_option_new(&option) != 0) {
            nghttp2_session_callbacks_del(callbacks);
            return false;
        }
        nghttp2_option_set_no_auto_window_update(option, 1);
        nghttp2_option_set_peer_max_concurrent_streams(option, kH2StreamsBeforeSettings);
        // A stray space at either end of a field value (common at CDNs) is taken, as common
        // clients take it; every other malformed field still fails the stream.
        nghttp2_option_set_no_rfc9113_leading_and_trailing_ws_validation(option, 1);
        const int made = nghttp2_session_client_new2(&inner.ng, callbacks, &inner, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        if (made != 0) return false;
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
            {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kH2StreamWindow)},
            {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kH2HeaderListMax)},
        };
        inner.publish_capacity();
        return nghttp2_submit_settings(inner.ng, NGHTTP2_FLAG_NONE, settings,
                                       sizeof settings / sizeof settings[0]) == 0 &&
               nghttp2_session_set_local_window_size(inner.ng, NGHTTP2_FLAG_NONE, 0,
                                                     kH2ConnectionWindow) == 0;
    }

    // ---- the I/O thread ----

    void publish_capacity() {
        admission.server_limit(
            nghttp2_session_get_remote_settings(ng, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS));
    }

    using Turn = H2Admission::Turn;

    // Sends the requests written and resets the streams no longer wanted. A request that
    // can no longer go out (the session takes no new stream) was not processed.
    void submit(const Turn& turn) {
        for (const auto& state : turn.to_submit) {
            std::lock_guard<std::mutex> stream_lock(state->mutex);
            if (state->end != H2StreamEnd::Open) continue;  // given up before it went out
            int32_t id = NGHTTP2_ERR_START_STREAM_NOT_ALLOWED;
            if (!ending && goaway_last_id == INT32_MAX) {
                std::vector<nghttp2_nv> nva;
                nva.reserve(state->request.size());
                for (H2Field& field : state->request) {
                    nva.push_back({reinterpret_cast<uint8_t*>(field.name.data()),
                                   reinterpret_cast<uint8_t*>(field.value.data()),
                                   field.name.size(), field.value.size(), NGHTTP2_NV_FLAG_NONE});
                }
                id = nghttp2_submit_request(ng, nullptr, nva.data(), nva.size(), nullptr, nullptr);
            }
            state->request.clear();
            if (id < 0) {
                const bool unprocessed = id == NGHTTP2_ERR_START_STREAM_NOT_ALLOWED ||
                                         id == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE;
                end_stream(*state, unprocessed ? H2StreamEnd::Unprocessed : H2StreamEnd::Failed,
                           unprocessed ? H2Cause::Refused : H2Cause::ProtocolError);
                mark_due(state);
                continue;
            }
            state->id = id;
            state->reused = completed > 0;
            streams[id] = state;
        }
        for (const auto& state : turn.to_reset) {
            if (state->id > 0 && streams.count(state->id) > 0) {
                nghttp2_submit_rst_stream(ng, NGHTTP2_FLAG_NONE, state->id, NGHTTP2_CANCEL);
            }
        }
    }

    // Gives back to the windows the room readers made: the connection's opens only so, so
    // that what waits for readers stays within kH2ConnectionWindow whatever the disk.
    void return_room() {
        give_back_connection(news.abandoned.exchange(0));
        if (!news.consume_due.exchange(false)) return;
        for (auto& [id, state] : streams) {
            std::size_t read = 0;
            {
                std::lock_guard<std::mutex> stream_lock(state->mutex);
                read = std::exchange(state->unconsumed, 0);
            }
            if (read > 0) nghttp2_session_consume(ng, id, read);
        }
    }

    void give_back_connection(std::size_t bytes) {
        if (bytes > 0) nghttp2_session_consume_connection(ng, bytes);
    }

    // While streams wait, a connection silent for half the I/O time-out is sent a PING, and
    // one silent for the other half as well is given up (a NAT box may have dropped it
    // without a word). A stream's time-out asks for a PING at once. False: give up.
    bool check_alive() {
        const long long now = h2_monotonic_ms();
        if (streams.empty()) {
            waiting_since_ms = 0;
            ping_sent_ms = 0;
            return true;
        }
        if (waiting_since_ms == 0) waiting_since_ms = now;
        const long long quiet_since = std::max(waiting_since_ms, last_frame_ms);
        const bool asked = admission.ping_asked();
        if (ping_sent_ms == 0 && (asked || now - quiet_since >= io_timeout_ms / 2)) {
            if (nghttp2_submit_ping(ng, NGHTTP2_FLAG_NONE, nullptr) == 0) ping_sent_ms = now;
            return true;
        }
        return ping_sent_ms == 0 || now - ping_sent_ms < std::max(1, io_timeout_ms / 2);
    }

    // Ends the session (GOAWAY) when it is stopped, idle and closing or no longer taking
    // streams, or idle for long.
    void end_when_idle(const Turn& turn) {
        if (!turn.idle) {
            idle_since_ms = 0;
        } else if (idle_since_ms == 0) {
            idle_since_ms = h2_monotonic_ms();
        }
        const bool idle_long = turn.idle && h2_monotonic_ms() - idle_since_ms >= kH2IdleCloseMs;
        if (ending || !(turn.stop || (turn.idle && (turn.closing || !turn.takes)) || idle_long)) {
            return;
        }
        ending = true;
        admission.terminate();
        nghttp2_session_terminate_session(ng, NGHTTP2_NO_ERROR);
    }

    int poll_timeout(const Turn& turn) const {
        if (!turn.idle) return busy_poll_ms();
        const long long left = idle_since_ms + kH2IdleCloseMs - h2_monotonic_ms();
        return static_cast<int>(std::clamp<long long>(left, 0, kIoPollMs));
    }

    // How often the I/O thread looks at the silence of a busy connection.
    int busy_poll_ms() const { return std::clamp(io_timeout_ms / 4, 10, kIoPollMs); }

    // Moves what nghttp2 has to send into the outbox, up to kOutboxMax: a peer that never
    // reads leaves the rest in nghttp2, whose queue of answers to the peer's frames is
    // bounded (a flood of them fails the session). False on a fatal error.
    bool collect_output() {
        while (outbox.size() < kOutboxMax) {
            const uint8_t* bytes = nullptr;
            ssize_t n = nghttp2_session_mem_send(ng, &bytes);
            if (n < 0) return false;
            if (n == 0) return true;
            outbox.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
        }
        return true;
    }

    // Writes what the connection takes now. False when the connection failed.
    bool flush_outbox() {
        while (!outbox.empty()) {
            const int n = transport->send(
                outbox.data(), static_cast<int>(std::min<std::size_t>(outbox.size(), INT_MAX)));
            if (n <= 0) return n == 0;
            outbox.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Feeds what arrived to nghttp2. False when the connection ended (close_notify, a
    // close without it, a failure) or the peer broke the protocol beyond repair.
    bool receive() {
        for (;;) {
            const int n = transport->receive(reinterpret_cast<char*>(inbox.data()), kReadChunk);
            if (n <= 0) return n == 0;
            const ssize_t used = nghttp2_session_mem_recv(ng, inbox.data(), n);
            give_back_connection(std::exchange(connection_unconsumed, 0));
            wake_readers();
            if (used < 0) {
                blame_frame();
                return false;
            }
            publish_capacity();
        }
    }

    void run() { fail_open_streams(loop()); }

    SessionEnd loop() {
        for (;;) {
            const Turn turn = admission.take_turn(streams.empty());
            submit(turn);
            end_when_idle(turn);
            return_room();
            if (!check_alive()) return SessionEnd::Silent;
            if (!collect_output()) return SessionEnd::ConnectionError;
            wake_readers();
            const bool want_read = nghttp2_session_want_read(ng) != 0 && !turn.stop;
            const bool want_write = nghttp2_session_want_write(ng) != 0 || !outbox.empty();
            if (!want_read && !want_write) break;
            if (!flush_outbox()) break;
            if (turn.stop) return SessionEnd::Stopped;
            transport->wait(!outbox.empty(), poll_timeout(turn));
            if (!receive()) break;
        }
        return connection_error ? SessionEnd::ConnectionError : SessionEnd::Lost;
    }

    // What becomes of a stream still open when the session ends (its lock held). A
    // connection error cuts the streams that did not draw it: they are asked again at once.
    // A stream of a reused session that got no byte of an answer was lost as a request on
    // a stale kept-alive connection is: asked again at once, on a new connection.
    void end_open_stream(H2StreamState& state, int32_t id, SessionEnd how) {
        const bool nothing_came = !state.anything_came;
        switch (how) {
            case SessionEnd::ConnectionError:
                if (id == culprit) {
                    end_stream(state, H2StreamEnd::Failed, H2Cause::BrokeConnection);
                } else {
                    end_stream(state, H2StreamEnd::Unprocessed, H2Cause::ConnectionError);
                }
                return;
            case SessionEnd::Silent:
                end_stream(state, H2StreamEnd::Failed, H2Cause::TimedOut, 0, EAGAIN);
                return;
            case SessionEnd::Stopped:
                end_stream(state, H2StreamEnd::Failed, H2Cause::Cancelled);
                return;
            case SessionEnd::Lost:
                break;
        }
        if (nothing_came && id > goaway_last_id) {
            left_by_goaway(state);
        } else if (nothing_came && state.reused) {
            end_stream(state, H2StreamEnd::Unprocessed, H2Cause::ConnectionLost);
        } else {
            end_stream(state, H2StreamEnd::Failed, H2Cause::ConnectionLost);
        }
    }

    // The connection is gone: what was under way ends as `how` says; what never went out
    // may be asked again.
    void fail_open_streams(SessionEnd how) {
        admission.terminate();
        const std::vector<std::shared_ptr<H2StreamState>> unsent = admission.take_unsent();
        for (auto& [id, state] : streams) {
            std::lock_guard<std::mutex> stream_lock(state->mutex);
            end_open_stream(*state, id, how);
            state->wake.notify_all();
        }
        streams.clear();
        for (const auto& state : unsent) {
            std::lock_guard<std::mutex> stream_lock(state->mutex);
            end_stream(*state, H2StreamEnd::Unprocessed, H2Cause::Refused);
            state->wake.notify_all();
        }
        wake_readers();
    }
};

std::shared_ptr<H2Session> H2Session::start(SslSocket* tls, int max_streams, int io_timeout_ms,
                                            std::shared_ptr<std::atomic<int>> per_connection) {
    std::unique_ptr<H2Transport> transport = h2_tls_transport(tls);
    if (transport == nullptr) return nullptr;
    return start(std::move(transport), max_streams, io_timeout_ms, std::move(per_connection));
}

std::shared_ptr<H2Session> H2Session::start(std::unique_ptr<H2Transport> transport, int max_streams,
                                            int io_timeout_ms,
                                            std::shared_ptr<std::atomic<int>> per_connection) {
    auto inner = std::make_unique<Inner>(std::move(transport), max_streams, io_timeout_ms,
                                         std::move(per_connection));
    inner->last_frame_ms = h2_monotonic_ms();
    if (!Inner::open_nghttp2(*inner)) return nullptr;
    std::shared_ptr<H2Session> session(new H2Session(std::move(inner)));
    Inner* running = session->inner_.get();
    running->thread = std::thread([running] { running->run(); });
    return session;
}

H2Session::H2Session(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}

H2Session::~H2Session() {
    inner_->admission.stop();
    inner_->wake();
    if (inner_->thread.joinable()) inner_->thread.join();
}

std::unique_ptr<H2Stream> H2Session::open_stream() {
    if (!inner_->admission.admit()) return nullptr;
    return std::make_unique<H2Stream>(shared_from_this(),
                                      std::make_shared<H2StreamState>(inner_->blocks));
}

bool H2Session::takes_streams() const {
    return inner_->admission.takes_streams();
}

int H2Session::stream_capacity() const {
    return inner_->admission.capacity();
}

int H2Session::active_streams() const {
    return inner_->admission.live();
}

void H2Session::close_when_idle() {
    inner_->admission.close_when_idle();
    inner_->wake();
}

H2Admission& H2Session::admission() const {
    return inner_->admission;
}

H2ReaderNews& H2Session::news() const {
    return inner_->news;
}

void H2Session::wake() const {
    inner_->wake();
}

int H2Session::io_timeout_ms() const {
    return inner_->io_timeout_ms;
}
