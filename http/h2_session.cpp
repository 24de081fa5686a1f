#include "http/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "http/h2_messages.h"
#include "http/h2_transport.h"
#include "http/transfer_cancel.h"

namespace {

// A field's bytes in the head rebuilt from the fields ("name: value\r\n"), and the
// status line's, so that a block is held to the exchange's limit of a head as it reads.
constexpr std::size_t kFieldLineOverhead = 4;
constexpr std::size_t kStatusLineBytes = 17;
// How often a waiting read looks at the cancellation of its thread.
constexpr auto kCancelCheck = std::chrono::milliseconds(100);
// How long the I/O thread sleeps when nothing happens.
constexpr int kIoPollMs = 1000;
// Bytes read from the connection at once.
constexpr int kReadChunk = 65536;
// Bytes waiting to be written at most, besides what nghttp2 still holds.
constexpr std::size_t kOutboxMax = 1024 * 1024;
// A reader wakes the I/O thread to give room back to its stream's window once this much
// waits; nghttp2 sends the WINDOW_UPDATE at half the window.
constexpr std::size_t kWindowReturnAt = kH2StreamWindow / 4;

// The time a read waits is the socket's own kind of time: never a test's clock.
long long monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

}  // namespace

// The blocks a session's streams keep their bytes in. The I/O thread fills them and the
// readers empty them, so a block read to its end comes back here for the next bytes rather
// than to the allocator: freeing on one thread what another allocated makes the allocator
// give the pages back and fault them in again, thousands of times a run.
class BlockPool {
public:
    static constexpr std::size_t kBlock = 32768;

    std::string take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                std::string block = std::move(spare_.back());
                spare_.pop_back();
                return block;
            }
        }
        std::string block;
        block.reserve(kBlock);
        return block;
    }

    void give(std::string block) {
        block.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < kKept) spare_.push_back(std::move(block));
    }

private:
    // At most this many blocks wait (4 MB): the bytes of a run's busiest moment, not more.
    static constexpr std::size_t kKept = 128;
    std::mutex mutex_;
    std::vector<std::string> spare_;
};

// Bytes waiting for a stream's exchange, in blocks of the session's pool: appending never
// moves what is already there, and reading drops whole blocks from the front.
class ByteQueue {
public:
    explicit ByteQueue(BlockPool& pool) : pool_(pool) {}
    ~ByteQueue() {
        for (std::string& block : blocks_) pool_.give(std::move(block));
    }
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    void append(const char* bytes, std::size_t n) {
        size_ += n;
        while (n > 0) {
            if (blocks_.empty() || blocks_.back().size() == BlockPool::kBlock) {
                blocks_.push_back(pool_.take());
            }
            std::string& back = blocks_.back();
            const std::size_t part = std::min(n, BlockPool::kBlock - back.size());
            back.append(bytes, part);
            bytes += part;
            n -= part;
        }
    }
    std::size_t size() const { return size_; }
    // Moves up to n bytes into `out`; returns how many.
    std::size_t take(char* out, std::size_t n) {
        std::size_t taken = 0;
        while (taken < n && !blocks_.empty()) {
            std::string& front = blocks_.front();
            const std::size_t part = std::min(n - taken, front.size() - front_offset_);
            std::memcpy(out + taken, front.data() + front_offset_, part);
            taken += part;
            front_offset_ += part;
            if (front_offset_ < front.size() || front.size() < BlockPool::kBlock) break;
            front_offset_ = 0;
            pool_.give(std::move(front));
            blocks_.pop_front();
        }
        size_ -= taken;
        return taken;
    }

private:
    BlockPool& pool_;
    std::deque<std::string> blocks_;
    std::size_t front_offset_ = 0;
    std::size_t size_ = 0;
};

// A stream's state. The session's nghttp2 belongs to its I/O thread alone, so the I/O
// thread works through a batch of frames without any lock that another thread waits for;
// what a stream's reader shares with it is under the stream's own lock.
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

namespace {

// Ends a stream that is still open; the stream's lock is held.
void end_stream(H2StreamState& state, H2StreamEnd end, H2Cause cause, uint32_t code = 0,
                int read_error = ECONNRESET) {
    if (state.end != H2StreamEnd::Open) return;
    state.end = end;
    state.fate = {cause, code};
    state.read_error = read_error;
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
    std::unique_ptr<H2Transport> transport;
    BlockPool blocks;  // before the streams, which give their blocks back
    int max_streams = 1;
    int io_timeout_ms = 10000;
    std::shared_ptr<std::atomic<int>> per_connection;  // the host's, when the pool has one

    // Under `mutex`, held only for moments: what the exchanges' threads and the I/O thread
    // tell each other. Lock order: the session's, then a stream's.
    mutable std::mutex mutex;
    int live = 0;  // H2Stream objects
    bool takes = true;
    bool closing = false;
    bool stop = false;
    bool terminated = false;
    int opened = 0;  // streams taken over the session's life
    int budget = 0;  // streams it takes at most (0: no limit), from the host's per_connection
    std::vector<std::shared_ptr<H2StreamState>> to_submit;  // written, for the I/O thread
    std::vector<std::shared_ptr<H2StreamState>> to_reset;   // no longer wanted
    // Streams carried at once, as the I/O thread last saw the server's settings.
    std::atomic<int> capacity{1};
    // Set by a reader that left bytes in its stream's `unconsumed`.
    std::atomic<bool> consume_due{false};
    // Body bytes of streams given up before their reader took them: their room goes back
    // to the connection's window.
    std::atomic<std::size_t> abandoned{0};
    // A stream timed out: no new stream until a frame shows the connection alive.
    std::atomic<bool> suspect{false};
    std::atomic<bool> ping_due{false};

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
        state->last_arrival_ms = monotonic_ms();
        // The head alone wakes no reader: with the first body bytes it fills one read.
        if (state->data.size() >= state->reader_wants) mark_due(state);
    }

    // Any frame shows the connection alive: the PING out is answered, and a session that
    // a time-out made suspect takes streams again.
    static int on_begin_frame(nghttp2_session*, const nghttp2_frame_hd* hd, void* user_data) {
        Inner& inner = of(user_data);
        inner.frame_stream = hd->stream_id;
        inner.last_frame_ms = monotonic_ms();
        inner.ping_sent_ms = 0;
        if (inner.suspect.load(std::memory_order_relaxed)) inner.suspect.store(false);
        return 0;
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        Inner& inner = of(user_data);
        // Read whole: a connection error from here on is no fault of its stream (nghttp2
        // refuses some frames before their start is told, a DATA frame on stream 0 say).
        inner.frame_stream = 0;
        if (frame->hd.type == NGHTTP2_GOAWAY) {
            inner.goaway_last_id = frame->goaway.last_stream_id;
            std::lock_guard<std::mutex> lock(inner.mutex);
            inner.takes = false;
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

    // Copies what fits into the waiting reader's buffer; returns how many bytes. With a
    // content-length the body's last byte always goes through the queue, held back there
    // until the stream has ended cleanly.
    static std::size_t into_reader(H2StreamState& state, const char* data, std::size_t len) {
        if (state.reader_buffer == nullptr || state.data.size() > 0) return 0;
        std::size_t room = state.reader_wants - state.reader_filled;
        if (state.content_length >= 0) {
            const int64_t left = state.content_length - state.body_delivered -
                                 static_cast<int64_t>(state.reader_filled) - 1;
            room =
                std::min<std::size_t>(room, static_cast<std::size_t>(std::max<int64_t>(0, left)));
        }
        const std::size_t n = std::min(len, room);
        std::memcpy(state.reader_buffer + state.reader_filled, data, n);
        state.reader_filled += n;
        return n;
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
        state->sent_ms = monotonic_ms();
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
        state->last_arrival_ms = monotonic_ms();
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
            if (++inner.completed == inner.budget) inner.served_budget();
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

    // The session served all the streams the host's limit allows without a GOAWAY: the
    // limit was the mark of a passing GOAWAY (a server's reload), not of the host. The
    // next connections take twice as many.
    void served_budget() {
        if (per_connection == nullptr || goaway_last_id != INT32_MAX) return;
        int known = budget;
        per_connection->compare_exchange_strong(known, budget * 2);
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
        if (per_connection == nullptr) return;
        // Client streams are 1, 3, 5...: those up to the last-stream-id were served.
        const int served = (goaway_last_id + 1) / 2;
        int known = per_connection->load();
        while ((known == 0 || served < known) &&
               !per_connection->compare_exchange_weak(known, served)) {
        }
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
        const uint32_t server =
            nghttp2_session_get_remote_settings(ng, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
        capacity.store(
            static_cast<int>(std::min<uint32_t>(server, static_cast<uint32_t>(max_streams))));
    }

    // What the exchanges' threads asked for since the last turn.
    struct Turn {
        std::vector<std::shared_ptr<H2StreamState>> to_submit, to_reset;
        bool stop = false, closing = false, takes = true, idle = false;
    };

    Turn take_turn() {
        Turn turn;
        std::lock_guard<std::mutex> lock(mutex);
        turn.to_submit.swap(to_submit);
        turn.to_reset.swap(to_reset);
        turn.stop = stop;
        turn.closing = closing;
        turn.takes = takes;
        turn.idle = live == 0 && streams.empty() && turn.to_submit.empty();
        return turn;
    }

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
        give_back_connection(abandoned.exchange(0));
        if (!consume_due.exchange(false)) return;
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
        const long long now = monotonic_ms();
        if (streams.empty()) {
            waiting_since_ms = 0;
            ping_sent_ms = 0;
            return true;
        }
        if (waiting_since_ms == 0) waiting_since_ms = now;
        const long long quiet_since = std::max(waiting_since_ms, last_frame_ms);
        const bool asked = ping_due.exchange(false);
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
            idle_since_ms = monotonic_ms();
        }
        const bool idle_long = turn.idle && monotonic_ms() - idle_since_ms >= kH2IdleCloseMs;
        if (ending || !(turn.stop || (turn.idle && (turn.closing || !turn.takes)) || idle_long)) {
            return;
        }
        ending = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            takes = false;
            terminated = true;
        }
        nghttp2_session_terminate_session(ng, NGHTTP2_NO_ERROR);
    }

    int poll_timeout(const Turn& turn) const {
        if (!turn.idle) return busy_poll_ms();
        const long long left = idle_since_ms + kH2IdleCloseMs - monotonic_ms();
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
            const Turn turn = take_turn();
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
        std::vector<std::shared_ptr<H2StreamState>> unsent;
        {
            std::lock_guard<std::mutex> lock(mutex);
            takes = false;
            terminated = true;
            unsent.swap(to_submit);
        }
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
    auto inner = std::make_unique<Inner>();
    inner->transport = std::move(transport);
    inner->max_streams = std::max(1, max_streams);
    inner->io_timeout_ms = io_timeout_ms;
    inner->per_connection = std::move(per_connection);
    if (inner->per_connection != nullptr) inner->budget = inner->per_connection->load();
    inner->last_frame_ms = monotonic_ms();
    if (!Inner::open_nghttp2(*inner)) return nullptr;
    std::shared_ptr<H2Session> session(new H2Session(std::move(inner)));
    Inner* running = session->inner_.get();
    running->thread = std::thread([running] { running->run(); });
    return session;
}

H2Session::H2Session(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}

H2Session::~H2Session() {
    {
        std::lock_guard<std::mutex> lock(inner_->mutex);
        inner_->stop = true;
    }
    inner_->wake();
    if (inner_->thread.joinable()) inner_->thread.join();
}

std::unique_ptr<H2Stream> H2Session::open_stream() {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    if (!inner_->takes || inner_->closing || inner_->terminated || inner_->suspect.load()) {
        return nullptr;
    }
    ++inner_->live;
    // A host that cuts its connections after a few streams gets no more on one.
    if (inner_->budget > 0 && ++inner_->opened >= inner_->budget) inner_->takes = false;
    return std::make_unique<H2Stream>(shared_from_this(),
                                      std::make_shared<H2StreamState>(inner_->blocks));
}

bool H2Session::takes_streams() const {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    return inner_->takes && !inner_->closing && !inner_->terminated && !inner_->suspect.load();
}

int H2Session::stream_capacity() const {
    return inner_->capacity.load();
}

int H2Session::active_streams() const {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    return inner_->live;
}

void H2Session::close_when_idle() {
    {
        std::lock_guard<std::mutex> lock(inner_->mutex);
        inner_->closing = true;
    }
    inner_->wake();
}

std::string h2_fate_text(const H2Fate& fate) {
    const std::string code = nghttp2_http2_strerror(fate.code);
    switch (fate.cause) {
        case H2Cause::None:
            return {};
        case H2Cause::Reset:
            return ", HTTP/2: 服务器重置了流 (" + code + ")";
        case H2Cause::Refused:
            return ", HTTP/2: 服务器没有处理请求 (GOAWAY/" + code + ")";
        case H2Cause::TimedOut:
            return ", HTTP/2: 超时, 连接没有回应";
        case H2Cause::ProtocolError:
            return ", HTTP/2: 协议错误 (" + code + ")";
        case H2Cause::MalformedField:
            return ", HTTP/2: 响应头有无效的字段";
        case H2Cause::BrokeConnection:
            return ", HTTP/2: 协议错误, 连接中断";
        case H2Cause::ConnectionError:
            return ", HTTP/2: 连接因别的流的协议错误而中断";
        case H2Cause::ConnectionLost:
            return ", HTTP/2: 连接断开";
        case H2Cause::Cancelled:
            return ", HTTP/2: 已取消";
    }
    return {};
}

// ---- H2Stream ----

namespace {

// The stream's answer is no longer wanted. True when the stream ran, so the I/O thread
// must reset it (CANCEL).
bool give_up(H2StreamState& state) {
    std::lock_guard<std::mutex> stream_lock(state.mutex);
    if (state.end != H2StreamEnd::Open) return false;
    end_stream(state, H2StreamEnd::Failed, H2Cause::Cancelled);
    return state.written;
}

// Body bytes that came for the stream and that no reader took (nor gave back yet).
std::size_t untaken_body(H2StreamState& state) {
    std::lock_guard<std::mutex> stream_lock(state.mutex);
    return state.data.size() - state.head_left + std::exchange(state.unconsumed, 0);
}

}  // namespace

H2Stream::H2Stream(std::shared_ptr<H2Session> session, std::shared_ptr<H2StreamState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

H2Stream::~H2Stream() {
    H2Session::Inner& inner = *session_->inner_;
    const bool reset = give_up(*state_);
    // Their room goes back to the connection's window: no reader will take them.
    inner.abandoned += untaken_body(*state_);
    // The I/O thread is woken only when it has something to do: a reset to send, or a
    // session left idle that may close.
    bool wake = reset;
    {
        std::lock_guard<std::mutex> lock(inner.mutex);
        --inner.live;
        if (inner.live == 0) wake = true;
        if (reset) inner.to_reset.push_back(state_);
    }
    if (wake) inner.wake();
}

H2StreamEnd H2Stream::end() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->end;
}

H2Fate H2Stream::fate() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->fate;
}

int H2Stream::write(const char* data, int length) {
    std::vector<H2Field> fields;
    if (state_->written || !h2_request_fields(std::string_view(data, length), &fields)) {
        errno = EINVAL;
        return -1;
    }
    H2Session::Inner& inner = *session_->inner_;
    {
        std::lock_guard<std::mutex> lock(inner.mutex);
        std::lock_guard<std::mutex> stream_lock(state_->mutex);
        if (inner.terminated) {
            end_stream(*state_, H2StreamEnd::Unprocessed, H2Cause::Refused);
            errno = EPIPE;
            return -1;
        }
        state_->request = std::move(fields);
        state_->written = true;
        inner.to_submit.push_back(state_);
    }
    inner.wake();
    return length;
}

namespace {

// Bytes the exchange may read now. With a content-length, one byte stays back until the
// stream has ended cleanly (the body's last, or the head's last for an empty body), so
// that a longer body or a reset never reads as complete.
std::size_t readable(const H2StreamState& state) {
    const std::size_t waiting = state.data.size();
    if (state.end == H2StreamEnd::Complete || !state.head_final || state.content_length < 0) {
        return waiting;
    }
    if (state.content_length == 0) return state.head_left > 0 ? state.head_left - 1 : 0;
    const int64_t body_waiting = static_cast<int64_t>(waiting - state.head_left);
    const int64_t allowed = std::max<int64_t>(0, state.content_length - state.body_delivered - 1);
    return state.head_left + static_cast<std::size_t>(std::min(body_waiting, allowed));
}

}  // namespace

int H2Stream::read(char* buffer, int capacity) {
    H2Session::Inner& inner = *session_->inner_;
    H2StreamState& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    const long long started_ms = monotonic_ms();
    // Body bytes handed to the exchange: their room goes back to the stream's window.
    auto delivered = [&](std::size_t n, std::size_t body) {
        state.body_delivered += static_cast<int64_t>(body);
        if (body > 0) {
            // The I/O thread gives the room back on its next turn; it is woken only once
            // the room waiting is large enough to matter for the stream's window.
            state.unconsumed += body;
            const bool wake = state.unconsumed >= kWindowReturnAt;
            lock.unlock();
            inner.consume_due.store(true);
            if (wake) inner.wake();
        }
        return static_cast<int>(n);
    };
    for (;;) {
        const std::size_t ready = readable(state);
        if (ready > 0) {
            const std::size_t n = std::min(ready, static_cast<std::size_t>(capacity));
            state.data.take(buffer, n);
            const std::size_t head = std::min(n, state.head_left);
            state.head_left -= head;
            return delivered(n, n - head);
        }
        if (state.end == H2StreamEnd::Complete) return 0;
        if (state.end != H2StreamEnd::Open) {
            errno = state.read_error;
            return -1;
        }
        if (transfer_cancel_aborts()) {
            // Stopping: the stream is reset now; the connection closes once it is idle.
            lock.unlock();
            const bool reset = give_up(state);
            {
                std::lock_guard<std::mutex> session_lock(inner.mutex);
                if (reset) inner.to_reset.push_back(state_);
                inner.closing = true;
            }
            inner.wake();
            errno = ECONNRESET;
            return -1;
        }
        // The clock runs from the request's going out: nghttp2 may hold it back for the
        // server's limit of streams.
        const long long quiet_since = std::max({started_ms, state.last_arrival_ms, state.sent_ms});
        if (state.sent_ms > 0 && monotonic_ms() - quiet_since >= inner.io_timeout_ms) {
            // Still open: giving the stream up resets it.
            state.fate = {H2Cause::TimedOut, 0};
            lock.unlock();
            // No new stream goes to the session until a frame shows it alive; a PING asks.
            inner.suspect.store(true);
            inner.ping_due.store(true);
            inner.wake();
            errno = EAGAIN;
            return -1;
        }
        state.reader_waits = true;
        state.reader_wants = static_cast<std::size_t>(capacity);
        const bool direct = state.head_final && state.head_left == 0 && state.data.size() == 0;
        state.reader_buffer = direct ? buffer : nullptr;
        state.wake.wait_for(lock, kCancelCheck);
        state.reader_waits = false;
        state.reader_buffer = nullptr;
        const std::size_t filled = std::exchange(state.reader_filled, 0);
        if (filled > 0) return delivered(filled, filled);
    }
}
